// The VST 2.4 interface comes from Debian's fst-dev, a free reimplementation;
// the plug-in wrapper looks for it under this path.
#pragma once
#include <pluginterfaces/fst/aeffect.h>

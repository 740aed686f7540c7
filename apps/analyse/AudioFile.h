#pragma once
// Reads every kind of file the renderer writes, for measuring: WAV, FLAC and
// Ogg Vorbis, told apart by their first bytes, not their names.
#include <string>

#include "apps/analyse/WavFile.h"

namespace kivander::analyse {

// Reads path into audio; returns "" or what is wrong with the file.
std::string readAudio(const std::string& path, Audio& audio);

// The same from bytes already in memory.
std::string parseAudio(const std::string& bytes, Audio& audio);

} // namespace kivander::analyse

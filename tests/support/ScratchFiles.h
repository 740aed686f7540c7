#pragma once
// Scratch files for tests that run the command-line tools. Each test process
// gets a folder of its own, so tests running side by side (ctest -j, or two
// checkouts on one machine) never share a file.
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace kivander::scratch {

// The process's folder, removed when the process ends so runs do not pile up.
inline std::string path(const std::string& name) {
    static const struct Folder {
        juce::File file{::testing::TempDir() + "kivander-" + std::to_string(::getpid())};
        Folder() { file.createDirectory(); }
        ~Folder() { file.deleteRecursively(); }
    } folder;
    return folder.file.getChildFile(name).getFullPathName().toStdString();
}

// A fresh, empty folder for one test's files.
inline juce::File freshFolder(const std::string& name) {
    const juce::File folder(path(name));
    folder.deleteRecursively();
    folder.createDirectory();
    return folder;
}

} // namespace kivander::scratch

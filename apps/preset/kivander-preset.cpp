// Reads, writes and checks .texture preset files through their readable JSON
// form, and exports the factory presets.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "apps/common/ToolFiles.h"
#include "apps/preset/Json.h"
#include "apps/preset/PresetCheck.h"
#include "apps/preset/PresetJson.h"
#include "engine/LoopFolder.h"
#include "engine/TextureFolders.h"
#include "processor/Programs.h"
#include "resources/FactoryPresets.h"

using namespace kivander;
using namespace kivander::presettool;

namespace {

constexpr int kBadInput = 2;

const char* const kUsage =
    "usage: kivander-preset decode IN.texture OUT.json    write a preset as readable JSON\n"
    "       kivander-preset encode IN.json OUT.texture    write JSON back as a preset (decode, then\n"
    "                                                     encode reproduces the file byte for byte)\n"
    "       kivander-preset check IN.texture              report what keeps a user preset from\n"
    "                                                     loading or sounding: exit 0 clean, 1 problems;\n"
    "                                                     notes (exit 0) name what a user preset cannot\n"
    "                                                     play, such as a factory preset's own loops\n"
    "       kivander-preset export NAME OUT.texture       write a factory preset: liquid, bubbles, river,\n"
    "                                                     flame, bonfire, fireball, wind, breeze, tornado\n"
    "       kivander-preset list                          name every texture of the library (user's and\n"
    "                                                     system's) with its file, a tab between\n"
    "       kivander-preset --help\n"
    "An IN.texture that is no file may be a library texture's name, such as \"Wind/Gale\".\n"
    "The library is $XDG_DATA_HOME/KIVA/Presets (default ~/.local/share/KIVA/Presets), then\n"
    "kivander/presets under each folder of $XDG_DATA_DIRS (default /usr/local/share:/usr/share);\n"
    "a user's texture hides a system texture of the same name.\n"
    "Bad input gets a one-line error and exit status 2; an output file is written whole or not at all.\n"
    "Bytes from a file that are not printable text are shown escaped, as \\xNN.\n";

// A failure that ends the program with status 2.
struct BadInput {
    std::string message;
};

std::string readFile(const std::string& path) {
    std::string bytes;
    if (const std::string error = tools::readFile(path, bytes); !error.empty())
        throw BadInput{"cannot read " + path + ": " + error};
    return bytes;
}

std::string readPreset(const std::string& path) {
    std::string bytes = readFile(path);
    if (bytes.size() != static_cast<std::size_t>(kPresetImageSize))
        throw BadInput{path + ": is " + std::to_string(bytes.size()) + " bytes; a preset is exactly " +
                       std::to_string(kPresetImageSize)};
    return bytes;
}

void writeFile(const std::string& path, const std::string& bytes) {
    tools::OutputFile file;
    std::string error = file.open(path);
    if (error.empty() && !(file.write(bytes) && file.commit())) error = file.error();
    if (!error.empty()) throw BadInput{"cannot write " + path + ": " + error};
}

// A file as given, else a texture of the library by name.
std::string inputPath(const std::string& arg) {
    std::error_code error;
    if (std::filesystem::exists(arg, error)) return arg;
    const std::string library = findTexture(arg, textureFolders());
    return library.empty() ? arg : library;
}

void needArgs(const std::vector<std::string>& args, std::size_t count, const char* shape) {
    if (args.size() != count) throw BadInput{args[0] + " takes " + shape};
}

int run(const std::vector<std::string>& args) {
    const std::string& command = args[0];
    if (command == "decode") {
        needArgs(args, 3, "IN.texture OUT.json");
        writeFile(args[2], presetToJson(presetFromBytes(readPreset(inputPath(args[1])))));
        return 0;
    }
    if (command == "encode") {
        needArgs(args, 3, "IN.json OUT.texture");
        PresetImage image;
        const PresetJsonError error = presetFromJson(readFile(args[1]), image);
        if (!error.message.empty()) throw BadInput{args[1] + ":" + std::to_string(error.line) + ": " + error.message};
        writeFile(args[2], presetBytes(image));
        return 0;
    }
    if (command == "check") {
        needArgs(args, 2, "IN.texture");
        const CheckReport report = checkPreset(readFile(inputPath(args[1])), loopFolder());
        for (const auto& problem : report.problems) std::printf("%s: %s\n", args[1].c_str(), problem.c_str());
        for (const auto& note : report.notes) std::printf("%s: note: %s\n", args[1].c_str(), note.c_str());
        if (report.problems.empty()) std::printf("%s: no problems found\n", args[1].c_str());
        return report.problems.empty() ? 0 : 1;
    }
    if (command == "list") {
        needArgs(args, 1, "no arguments");
        for (const LibraryTexture& texture : listTextures(textureFolders()))
            std::printf("%s\t%s\n", texture.name.c_str(), texture.path.c_str());
        return 0;
    }
    if (command == "export") {
        needArgs(args, 3, "NAME OUT.texture");
        for (int i = 0; i < data::kFactoryPresetCount; ++i) {
            if (args[1] != kProgramNames[i]) continue;
            const auto* image = reinterpret_cast<const char*>(data::factoryPreset(i));
            writeFile(args[2], std::string(image, kPresetImageSize));
            return 0;
        }
        throw BadInput{"no factory preset named " + quoted(args[1]) +
                       " (liquid, bubbles, river, flame, bonfire, fireball, wind, breeze, tornado)"};
    }
    throw BadInput{"unknown command " + quoted(command)};
}

} // namespace

int main(int argc, char* argv[]) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    for (const auto& arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    if (args.empty()) {
        std::fputs(kUsage, stderr);
        return kBadInput;
    }
    try {
        return run(args);
    } catch (const BadInput& e) {
        std::fprintf(stderr, "kivander-preset: %s (see --help)\n", e.message.c_str());
        return kBadInput;
    }
}

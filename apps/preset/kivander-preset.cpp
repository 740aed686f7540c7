// Reads, writes and checks .texture preset files through their readable JSON
// form, and exports the factory presets.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "apps/common/CommandLine.h"
#include "apps/common/ToolFiles.h"
#include "apps/common/ToolText.h"
#include "apps/preset/Json.h"
#include "instrument/PresetCheck.h"
#include "apps/preset/PresetJson.h"
#include "engine/LoopFolder.h"
#include "resources/FactoryPresets.h"

using namespace kivander;
using namespace kivander::presettool;

namespace {

// Every BadInput and a missing command end with 2; 1 comes only from check finding problems.
constexpr int kBadInput = 2;

// Printed whole to standard output for -h or --help, and to standard error when no arguments are
// given.
const char* const kUsage = "kivander-preset - read, write and check Kivander .texture presets\n"
                           "\n"
                           "Usage: kivander-preset decode IN.texture OUT.json\n"
                           "  or:  kivander-preset encode IN.json OUT.texture\n"
                           "  or:  kivander-preset check IN.texture\n"
                           "  or:  kivander-preset export PROGRAM OUT.texture\n"
                           "  or:  kivander-preset list\n"
                           "Turn a .texture preset into readable JSON and back, judge a preset file, or write\n"
                           "a factory preset to start from.\n"
                           "\n"
                           "Commands:\n"
                           "  decode IN OUT      write the preset IN as readable JSON\n"
                           "  encode IN OUT      write the JSON IN back as a preset; decode, then encode\n"
                           "                     reproduces the file byte for byte\n"
                           "  check IN           list what keeps a user preset from loading or sounding, one\n"
                           "                     line each on standard output; notes name what a user preset\n"
                           "                     cannot play, such as a factory preset's own loops\n"
                           "  export PROGRAM OUT write a factory preset: liquid, bubbles, river, flame, bonfire,\n"
                           "                     fireball, wind, breeze or tornado in any case, or 0..8\n"
                           "  list               name every texture: the user's loose files, then the library,\n"
                           "                     each with its file, a tab between\n"
                           "\n"
                           "Options:\n"
                           "  -h, --help         print this help and exit\n"
                           "  --version          print the version and exit\n"
                           "\n"
                           "An IN.texture that is no file may be a texture's name: \"Wind/Gale\" for the\n"
                           "library's, \"mine\" for a loose mine.texture in the user's folder,\n"
                           "$XDG_DATA_HOME/KIVA/Presets (default ~/.local/share/KIVA/Presets). The library is\n"
                           "<Family>/<Name>.texture in that folder, then, for a tool run from its build tree,\n"
                           "in the build's texture library and the clone's presets/, then in kivander/presets\n"
                           "under each folder of $XDG_DATA_DIRS (default /usr/local/share:/usr/share). The\n"
                           "first folder that has a name wins, so a user's texture hides the system's.\n"
                           "\n"
                           "OUT may be \"-\" for standard output. An output is written whole or not at all,\n"
                           "never over its input, and never over a file the user may not write (read-only,\n"
                           "or someone else's); a replaced file keeps its mode. Bytes from a file that are\n"
                           "not printable text are shown escaped, as \\xNN.\n"
                           "\n"
                           "Exit status:\n"
                           "  0  done; for check, no problems (notes may follow)\n"
                           "  1  check found problems in the preset\n"
                           "  2  a wrong command, an input that cannot be read or is no preset (check\n"
                           "     included), or an output that cannot be written\n"
                           "\n"
                           "Examples:\n"
                           "  kivander-preset export bonfire mine.texture\n"
                           "\n"
                           "  kivander-preset decode mine.texture mine.json\n"
                           "\n"
                           "  kivander-preset encode mine.json mine.texture\n"
                           "\n"
                           "  kivander-preset check mine.texture\n";

// A failure that ends the program with status 2.
struct BadInput {
    // main prints the message after "kivander-preset: " and appends " (see --help)", so the
    // message carries no prefix of its own.
    std::string message;
};

// tools::readFile reports failure as nonempty text; this turns it into a BadInput that names the
// path, so callers just use the returned bytes.
std::string readFile(const std::string& path) {
    std::string bytes;
    if (const std::string error = tools::readFile(path, bytes); !error.empty())
        throw BadInput{"cannot read " + path + ": " + error};
    return bytes;
}

// Both decode and check read a .texture through here. A file one byte longer than kPresetImageSize
// is refused with status 2 before anything looks inside it.
std::string readPreset(const std::string& path) {
    std::string bytes = readFile(path);
    if (bytes.size() != static_cast<std::size_t>(kPresetImageSize))
        throw BadInput{path + ": is " + std::to_string(bytes.size()) + " bytes; a preset is exactly " +
                       std::to_string(kPresetImageSize)};
    return bytes;
}

// Each step runs only if the one before succeeded. A failed open keeps open's own text, while a
// failed write or commit takes its text from file.error().
void writeFile(const std::string& path, const std::string& bytes) {
    tools::OutputFile file;
    std::string error = file.open(path);
    if (error.empty() && !(file.write(bytes) && file.commit())) error = file.error();
    if (!error.empty()) throw BadInput{"cannot write " + path + ": " + error};
}

// A file as given, else a texture by name.
std::string inputPath(const std::string& arg) { return tools::texturePath(arg, tools::toolTextureFolders()); }

// The count includes the command itself, so decode needs 3 and list needs 1. args[0] exists
// because main returns before run on an empty list.
void needArgs(const std::vector<std::string>& args, std::size_t count, const char* shape) {
    if (args.size() != count) throw BadInput{args[0] + " takes " + shape};
}

// Before anything is read: the output is not the input, however spelt, and
// is a file that may be written.
void checkFiles(const std::vector<tools::NamedFile>& files) {
    // tools::checkFiles returns a problem as text, empty when there is none.
    if (const std::string problem = tools::checkFiles(files); !problem.empty()) throw BadInput{problem};
}

// Dispatches on the command word. Each branch checks its argument count before touching files, and
// every failure leaves as BadInput for main to report.
int run(const std::vector<std::string>& args) {
    const std::string& command = args[0];
    if (command == "decode") {
        needArgs(args, 3, "IN.texture OUT.json");
        // The name is resolved to a path before checkFiles, so input and output are compared as
        // real files, such as "Wind/Gale" against its library path.
        const std::string in = inputPath(args[1]);
        checkFiles({{"input", in, false}, {"output", args[2], true}});
        // Nothing is written until the input has been read, size-checked, turned into an image and
        // then into JSON.
        writeFile(args[2], presetToJson(presetFromBytes(readPreset(in))));
        return 0;
    }
    if (command == "encode") {
        needArgs(args, 3, "IN.json OUT.texture");
        // The JSON input is used as given and is not looked up as a texture name.
        checkFiles({{"input", args[1], false}, {"output", args[2], true}});
        PresetImage image;
        // On a failure the partly filled image is dropped and nothing is written.
        const PresetJsonError error = presetFromJson(readFile(args[1]), image);
        if (!error.message.empty()) throw BadInput{args[1] + ":" + std::to_string(error.line) + ": " + error.message};
        writeFile(args[2], presetBytes(image));
        return 0;
    }
    if (command == "check") {
        needArgs(args, 2, "IN.texture");
        // A wrong-sized input throws from readPreset and ends with status 2, not 1. The loop
        // folder is passed so checkPreset can test long names against it. Lines name the argument
        // as typed, not the resolved path.
        const CheckReport report = checkPreset(readPreset(inputPath(args[1])), loopFolder());
        for (const auto& problem : report.problems) std::printf("%s: %s\n", args[1].c_str(), problem.c_str());
        for (const auto& note : report.notes) std::printf("%s: note: %s\n", args[1].c_str(), note.c_str());
        if (report.problems.empty()) std::printf("%s: no problems found\n", args[1].c_str());
        // Notes never change the status; only problems make it 1.
        return report.problems.empty() ? 0 : 1;
    }
    if (command == "list") {
        needArgs(args, 1, "no arguments");
        // One line per texture, with the name and path separated by a tab.
        for (const tools::NamedTexture& texture : tools::listToolTextures(tools::toolTextureFolders()))
            std::printf("%s\t%s\n", texture.name.c_str(), texture.path.c_str());
        return 0;
    }
    if (command == "export") {
        needArgs(args, 3, "PROGRAM OUT.texture");
        // Only the output is checked, because the input is built into the program.
        checkFiles({{"output", args[2], true}});
        const auto program = tools::parseProgram(args[1]);
        // parseProgram's result must hold a value and be below kFactoryPresetCount.
        if (!program || *program >= data::kFactoryPresetCount)
            throw BadInput{"no factory preset named " + quoted(args[1]) +
                           " (liquid, bubbles, river, flame, bonfire, fireball, wind, breeze, tornado, or 0..8)"};
        // The factory data is taken as exactly kPresetImageSize raw bytes and written unchanged.
        const auto* image = reinterpret_cast<const char*>(data::factoryPreset(*program));
        writeFile(args[2], std::string(image, kPresetImageSize));
        return 0;
    }
    throw BadInput{"unknown command " + quoted(command)};
}

} // namespace

// Help and version are looked for in every argument before any command runs, so "decode -h" prints
// help and exits 0 without reading anything; whichever of the two comes first wins.
int main(int argc, char* argv[]) {
    const std::vector<std::string> args = tools::commandLineArguments(argc, argv);
    for (const auto& arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::fputs(tools::versionText("kivander-preset").c_str(), stdout);
            return 0;
        }
    }
    // Giving no command at all is a usage error: the help goes to standard error and the status is
    // 2.
    if (args.empty()) {
        std::fputs(kUsage, stderr);
        return kBadInput;
    }
    // Only BadInput is caught here; it becomes one line on standard error and status 2.
    try {
        return run(args);
    } catch (const BadInput& e) {
        std::fprintf(stderr, "kivander-preset: %s (see --help)\n", e.message.c_str());
        return kBadInput;
    }
}

#pragma once
// The ten programs: nine factory textures and the user's preset file. This
// table is the one place a program is named; menus, help texts, the preset
// maker's file list, the docs scripts and the page all read it.
#include <cstddef>
#include <string>

#include "resources/FactoryPresets.h"

namespace kivander {

// The editor's menus group the programs by family.
enum class ProgramFamily { liquid, fire, wind, user };

struct ProgramInfo {
    const char* name;     // as hosts and tools show it
    ProgramFamily family; // the editor's menu
    const char* source;   // the readable factory source, from the project root
};

inline constexpr ProgramInfo kPrograms[] = {
    {"liquid", ProgramFamily::liquid, "resources/presets/0-liquid.preset"},
    {"bubbles", ProgramFamily::liquid, "resources/presets/1-bubbles.preset"},
    {"river", ProgramFamily::liquid, "resources/presets/2-river.preset"},
    {"flame", ProgramFamily::fire, "resources/presets/3-flame.preset"},
    {"bonfire", ProgramFamily::fire, "resources/presets/4-bonfire.preset"},
    {"fireball", ProgramFamily::fire, "resources/presets/5-fireball.preset"},
    {"wind", ProgramFamily::wind, "resources/presets/6-wind.preset"},
    {"breeze", ProgramFamily::wind, "resources/presets/7-breeze.preset"},
    {"tornado", ProgramFamily::wind, "resources/presets/8-tornado.preset"},
    {"user", ProgramFamily::user, ""},
};

constexpr int kNumPrograms = static_cast<int>(std::size(kPrograms));
constexpr int kUserProgram = kNumPrograms - 1;
constexpr int kNumFactoryPrograms = kUserProgram;
static_assert(kNumFactoryPrograms == data::kFactoryPresetCount, "a factory program without an embedded image");

constexpr const char* kFamilyNames[] = {"Liquid", "Fire", "Wind", "User"};
static_assert(std::size(kFamilyNames) == static_cast<std::size_t>(ProgramFamily::user) + 1);

// Any index beyond the table names the user program, as hosts expect.
constexpr const char* programName(int index) {
    return kPrograms[index >= 0 && index < kUserProgram ? index : kUserProgram].name;
}

constexpr const char* familyName(ProgramFamily family) { return kFamilyNames[static_cast<int>(family)]; }

// "bonfire" -> "Bonfire", as the editor's menus show a program.
inline std::string programLabel(int index) {
    std::string label = programName(index);
    if (!label.empty() && label[0] >= 'a' && label[0] <= 'z') label[0] = static_cast<char>(label[0] - 'a' + 'A');
    return label;
}

// The factory programs' names joined by `separator`, for help texts.
inline std::string factoryProgramList(const char* separator) {
    std::string list;
    for (int i = 0; i < kNumFactoryPrograms; ++i) list += (i > 0 ? separator : "") + std::string(kPrograms[i].name);
    return list;
}

} // namespace kivander

#pragma once
// The ten programs: nine factory textures and the user's preset file.

namespace kivander {

constexpr int kNumPrograms = 10;
constexpr int kUserProgram = 9;

constexpr const char* kProgramNames[kNumPrograms] = {"liquid",   "bubbles", "river",  "flame",   "bonfire",
                                                     "fireball", "wind",    "breeze", "tornado", "user"};

} // namespace kivander

#pragma once
// A batch as a list of files to render: variations of one command line or the
// rows of a manifest, each file with its own seed and name. The plan depends
// only on the options, so every machine and every shard plans the same batch.
#include <cstdint>
#include <string>
#include <vector>

#include "apps/render/RenderOptions.h"

namespace kivander {

struct Job {
    int number = 1;        // 1.. in the whole batch: {n} of the name pattern
    std::string where;     // "jobs.csv:4: " for a manifest row, else ""
    RenderOptions options; // seed set, out expanded
};

struct Plan {
    std::vector<Job> jobs;
    std::string error; // one line naming the option, or the manifest's file and line
};

// The name of file `number` from a pattern: {n}, {seed}, {program}, {x}, {y};
// {n:03} pads with zeros to three digits. "" or what is wrong, naming the
// pattern, in `error`.
std::string expandPattern(const std::string& pattern, const RenderOptions& o, int number, std::string& error);

// N variations: seeds from baseSeed upward and, with a jitter, pad positions
// (and Angle) drawn within it from a generator seeded by the base seed and
// the variation's number alone.
Plan planVariations(const RenderOptions& base, std::uint32_t baseSeed);

// One file per row of a CSV manifest whose header names options without the
// dashes (program, x, y, seconds, loop, out, ...); an empty cell keeps the
// command line's value, a row without a seed gets baseSeed + its row index,
// a row without out the --out pattern.
Plan planManifest(const RenderOptions& base, const std::string& text, const std::string& fileName,
                  std::uint32_t baseSeed);

// The jobs of shard `index` of `count`: every count-th job from index-1.
std::vector<Job> shardOf(const std::vector<Job>& jobs, int index, int count);

} // namespace kivander

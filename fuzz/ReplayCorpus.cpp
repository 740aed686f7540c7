// Runs every file of one harness's corpus through its LLVMFuzzerTestOneInput,
// so the corpus guards against regressions in the ordinary build. The folder
// comes from the build (KIVANDER_FUZZ_CORPUS); folders or files given on the
// command line are replayed instead. A broken invariant traps: the last name
// printed is the input that broke it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::filesystem::path> sources;

} // namespace

TEST(FuzzCorpusReplay, EveryInputPassesTheHarness) {
    const auto inputs = kivander::fuzz::corpusFiles(sources);
    ASSERT_FALSE(inputs.empty());
    for (const auto& path : inputs) {
        std::fprintf(stderr, "replaying %s\n", path.c_str());
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path;
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0) << path;
    }
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    sources.assign(argv + 1, argv + argc);
    if (sources.empty()) sources.emplace_back(KIVANDER_FUZZ_CORPUS);
    return RUN_ALL_TESTS();
}

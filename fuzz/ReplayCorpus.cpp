// Runs every file of one harness's corpus through its LLVMFuzzerTestOneInput,
// so the corpus guards against regressions in the ordinary build. The folder
// comes from the build (KIVANDER_FUZZ_CORPUS). A broken invariant traps: the
// last name printed is the input that broke it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

TEST(FuzzCorpusReplay, EveryInputPassesTheHarness) {
    std::vector<std::filesystem::path> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(KIVANDER_FUZZ_CORPUS))
        if (entry.is_regular_file()) inputs.push_back(entry.path());
    std::sort(inputs.begin(), inputs.end());
    ASSERT_FALSE(inputs.empty()) << KIVANDER_FUZZ_CORPUS;
    for (const auto& path : inputs) {
        std::fprintf(stderr, "replaying %s\n", path.filename().c_str());
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path;
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0) << path;
    }
}

// Batches, loops and delivery formats of kivander-render: the planning in
// the library, and the tool run as a user runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <map>
#include <string>

#include <FLAC/stream_decoder.h>
#include <vorbis/vorbisfile.h>
#include <juce_core/juce_core.h>

#include "apps/analyse/Descriptors.h"
#include "apps/analyse/WavFile.h"
#include "apps/render/BatchPlan.h"
#include "generator/RealFft.h"
#include "tests/support/ScratchFiles.h"

using namespace kivander;

namespace {

using scratch::freshFolder;

struct Outcome {
    // The tool runs under sh, which reports a child killed by a signal as 128 + the signal. Only
    // when sh itself does not exit normally does status become −1.
    int status = -1; // exit status, or 128 + the signal that ended it
    std::string err;
};

// Runs the renderer in `folder` with `args`; the shell's `prefix` goes before it.
Outcome render(const juce::File& folder, const std::string& args, const std::string& prefix = "") {
    // Standard error goes to a file beside the folder, not inside it, so filesIn lists only what
    // the tool wrote.
    const std::string errPath = folder.getFullPathName().toStdString() + ".err";
    // Paths are single-quoted inside a command that is itself wrapped in double quotes for sh -c.
    // Arguments can therefore use single quotes but not unescaped double quotes or $.
    const std::string command = "cd '" + folder.getFullPathName().toStdString() + "' && " + prefix +
                                KIVANDER_RENDER_BINARY + " " + args + " 2>'" + errPath + "'";
    const int status = std::system(("sh -c \"" + command + "\"").c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, juce::File(errPath).loadFileAsString().toStdString()};
}

std::vector<std::string> filesIn(const juce::File& folder) {
    std::vector<std::string> names;
    // The listing is not recursive and includes directories, so a stray subfolder would also fail
    // a comparison.
    for (const auto& f : folder.findChildFiles(juce::File::findFilesAndDirectories, false))
        names.push_back(f.getFileName().toStdString());
    // Sorting lets the tests compare against literal lists in alphabetical order.
    std::sort(names.begin(), names.end());
    return names;
}

analyse::Audio readAudio(const juce::File& file) {
    analyse::Audio audio;
    // readWav returns an empty string on success. A failure is recorded against the file, and
    // whatever was read is still returned.
    EXPECT_EQ(analyse::readWav(file.getFullPathName().toStdString(), audio), "") << file.getFullPathName();
    return audio;
}

// Counts newlines, so a single message ending in a newline counts as 1.
int lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

} // namespace

// ---- planning -----------------------------------------------------------

TEST(BatchPlan, NamePatterns) {
    RenderOptions o;
    // Program 4 expands to "bonfire" and x 0.25 to "0.250". y is left unset, so {y} must fail.
    o.program = 4;
    o.seed = 77;
    o.parameters[kOptionX] = 0.25f;
    struct Case {
        const char* pattern;
        const char* name;
        const char* error;
    };
    const Case cases[] = {
        {"fire_{n:03}.ogg", "fire_007.ogg", ""},
        {"{program}/{seed}-{n}.wav", "bonfire/77-7.wav", ""},
        {"{seed:06}_{x}.flac", "000077_0.250.flac", ""},
        {"plain.wav", "plain.wav", ""},
        {"{y}.wav", "", "--out {y}.wav: {y}: give --y"},
        {"{m}.wav", "", "--out {m}.wav: unknown field {m}"},
        {"{n.wav", "", "--out {n.wav: a { without its }"},
        {"n}.wav", "", "--out n}.wav: a } without its {"},
        {"{n:3}.wav", "", "--out {n:3}.wav: {n:3}: expected a width"},
        {"{program:03}.wav", "", "only {n} and {seed} take a width"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        std::string error;
        // Job number 7 is passed as {n}: {n} gives "7" and {n:03} gives "007". {seed:06} pads 77
        // to "000077".
        EXPECT_EQ(expandPattern(c.pattern, o, 7, error), c.name);
        // A case with an empty error expects no error. The other cases only need the expected text
        // to appear somewhere in the message.
        if (*c.error == '\0')
            EXPECT_EQ(error, "");
        else
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(BatchPlan, VariationsHaveTheirOwnSeedAndPositionWithinTheJitter) {
    // The base seed 4294967290 is 5 below 2^32 − 1. Job 6 gets 4294967295 and job 7 wraps round to
    // 0.
    RenderOptions o =
        parseRenderOptions({"--variations", "200", "--x", "0.9", "--y", "0.5", "--angle", "0.95", "--jitter", "0.2",
                            "--jitter-angle", "0.1", "--seed", "4294967290", "--out", "v{n}.wav"})
            .options;
    const Plan plan = planVariations(o, *o.seed);
    ASSERT_EQ(plan.error, "");
    ASSERT_EQ(plan.jobs.size(), 200u);
    double xs = 0.0, clampedX = 0;
    for (const Job& job : plan.jobs) {
        const RenderOptions& v = job.options;
        EXPECT_EQ(*v.seed, 4294967290u + static_cast<unsigned>(job.number - 1)); // counts on past 2^32 - 1 to 0
        EXPECT_EQ(v.outPath, "v" + std::to_string(job.number) + ".wav");
        const double dx = *v.parameters[kOptionX] - 0.9, dy = *v.parameters[kOptionY] - 0.5;
        // Every position lies inside the jitter radius of 0.2 around (0.9, 0.5). The 1e-6 allows
        // for float rounding.
        EXPECT_LE(std::hypot(dx, dy), 0.2 + 1e-6);
        // 0.9 + 0.2 could reach 1.1, so x must be clamped to the pad's edge at 1.
        EXPECT_LE(*v.parameters[kOptionX], 1.0f);
        // std::remainder folds the angle difference into [−0.5, 0.5], because the angle wraps at
        // 1. A drawn angle of 0.02 is 1.07 − 0.95 = 0.07 away after the fold, which is within 0.1.
        const double turn = std::remainder(*v.parameters[kOptionAngle] - 0.95, 1.0);
        EXPECT_LE(std::abs(turn), 0.1 + 1e-6);
        xs += *v.parameters[kOptionX];
        clampedX += *v.parameters[kOptionX] == 1.0f;
    }
    // With 200 draws within 0.2 of x = 0.9, some must fall beyond 1. The test expects at least one
    // of them to be held at exactly 1.
    EXPECT_GT(clampedX, 0) << "the pad's edge holds positions drawn beyond it";
    EXPECT_NE(plan.jobs[0].options.parameters[kOptionX], plan.jobs[1].options.parameters[kOptionX]);
    // The same base seed plans the same batch.
    const Plan again = planVariations(o, *o.seed);
    for (std::size_t i = 0; i < plan.jobs.size(); ++i)
        EXPECT_EQ(again.jobs[i].options.parameters[kOptionY], plan.jobs[i].options.parameters[kOptionY]);

    // A name without {n} gives every variation the same file, which is refused by naming the file
    // it collides with.
    o.outPath = "same.wav";
    EXPECT_NE(planVariations(o, 1).error.find("--out same.wav: also the name of file 1"), std::string::npos);
}

TEST(BatchPlan, ShardsSplitTheBatchWithoutGapOrOverlap) {
    std::vector<Job> jobs(10);
    for (int i = 0; i < 10; ++i) jobs[static_cast<std::size_t>(i)].number = i + 1;
    // Shard counts of 1, 3 and 10 cover one shard, an uneven split and one job per shard. 12 gives
    // more shards than jobs, so some shards are empty.
    for (const int count : {1, 3, 10, 12}) {
        std::vector<int> seen;
        for (int k = 1; k <= count; ++k)
            for (const Job& job : shardOf(jobs, k, count)) seen.push_back(job.number);
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, std::vector<int>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})) << count << " shards";
    }
}

TEST(BatchPlan, ManifestRowsAndTheirErrors) {
    const RenderOptions base =
        parseRenderOptions({"--manifest", "m.csv", "--seconds", "3", "--out", "row{n}.wav"}).options;
    const Plan plan = planManifest(base,
                                   "program, x ,seed,loop,out\n"
                                   "# a comment, then a blank line\n"
                                   "\n"
                                   "bonfire,0.5,,yes,\"fire, big.flac\"\n"
                                   "wind,,9,no,\n",
                                   "m.csv", 100);
    ASSERT_EQ(plan.error, "");
    ASSERT_EQ(plan.jobs.size(), 2u);
    EXPECT_EQ(plan.jobs[0].options.outPath, "fire, big.flac");
    EXPECT_EQ(*plan.jobs[0].options.seed, 100u); // the base seed plus its row index
    // "yes" sets loop, and an empty cell leaves x unset. An empty out falls back to the base
    // pattern row{n} with n 2.
    EXPECT_TRUE(plan.jobs[0].options.loop);
    EXPECT_EQ(plan.jobs[0].where, "m.csv:4: ");
    EXPECT_EQ(plan.jobs[1].options.outPath, "row2.wav");
    EXPECT_EQ(*plan.jobs[1].options.seed, 9u);
    EXPECT_FALSE(plan.jobs[1].options.parameters[kOptionX]);
    // seconds comes from the base options, since no row sets it.
    EXPECT_EQ(plan.jobs[1].options.seconds, 3.0);

    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"program,colour\nwind,red\n", "m.csv:1: unknown column \"colour\""},
        {"x,x\n0.1,0.2\n", "m.csv:1: column x twice"},
        {"variations\n3\n", "m.csv:1: unknown column \"variations\""},
        {"x,y\n0.1\n", "m.csv:2: 1 cells; the header has 2"},
        {"x\n\n0.5\n2\n", "m.csv:4: --x 2: expected a number from 0 to 1"},
        {"program\nbonfire\nlava\n", "m.csv:3: --program lava: unknown program"},
        {"loop\nmaybe\n", "m.csv:2: --loop maybe: expected yes or no"},
        {"out\n\"a.wav\n", "m.csv:2: unbalanced quotes"},
        {"out\nx{q}.wav\n", "m.csv:2: --out x{q}.wav: unknown field {q}"},
        {"out\na.wav\nb.wav\na.wav\n", "m.csv:4: --out a.wav: also the name of file 1 (m.csv:2)"},
        {"loop,crossfade\nyes,2\n", "m.csv:2: --crossfade 2: at most half of --seconds"},
        {"out,format\nx.flac,float\n", "m.csv:2: --format float: FLAC holds pcm16 or pcm24"},
        {"program\n", "--manifest m.csv: no rows to render"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string error = planManifest(base, c.text, "m.csv", 1).error;
        // rfind from position 0 checks that the error begins with the expected text, including its
        // location prefix.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

// ---- the tool ---------------------------------------------------------------

// A bad pattern, manifest row or shard: exit 2, one line naming it, no file.
TEST(BatchRender, RefusesABadBatchBeforeWritingAnything) {
    const juce::File folder = freshFolder("batch-refused");
    ASSERT_TRUE(folder.getChildFile("jobs.csv").replaceWithText("program,x\nbonfire,0.5\nwind,1.5\n"));
    ASSERT_TRUE(folder.getChildFile("missing-preset.csv").replaceWithText("preset\nnowhere.texture\n"));
    // The second row of the "rows" manifest names the manifest itself as an output, written as
    // ./rows.
    ASSERT_TRUE(folder.getChildFile("rows").replaceWithText("out\na.wav\n./rows\n"));
    struct Case {
        const char* args;
        const char* says;
    };
    const Case cases[] = {
        {"--variations 3 --out 'v_{n:03.wav'", "--out v_{n:03.wav: a { without its }"},
        {"--variations 3 --out 'v_{count}.wav'", "--out v_{count}.wav: unknown field {count}"},
        {"--variations 3 --out v.wav", "--out v.wav: also the name of file 1"},
        {"--manifest jobs.csv --out 'm{n}.wav'", "jobs.csv:3: --x 1.5: expected a number from 0 to 1"},
        {"--manifest missing-preset.csv --out 'm{n}.wav'",
         "missing-preset.csv:2: --preset nowhere.texture: No such file"},
        {"--manifest absent.csv", "--manifest absent.csv: No such file or directory"},
        {"--variations 3 --seed 1 --shard 0/3 --out 'v{n}.wav'", "--shard 0/3: expected K/N"},
        {"--variations 3 --seed 1 --shard 4/3 --out 'v{n}.wav'", "--shard 4/3: expected K/N"},
        {"--variations 3 --seed 1 --shard a/b --out 'v{n}.wav'", "--shard a/b: expected K/N"},
        {"--variations 3 --shard 1/3 --out 'v{n}.wav'", "--shard: give --seed"},
        {"--shard 1/2 --seed 1 --out v.wav", "--shard: only for a batch"},
        {"--variations 3 --jitter 0.1 --out 'v{n}.wav'", "--jitter: give --x and --y"},
        {"--variations 3 --report r.txt --out 'v{n}.wav'", "--report r.txt: expected a .json or .csv"},
        {"--variations 2 --loop --fade-in 1 --out 'v{n}.wav'", "--loop: a loop has no start or end to fade"},
        {"--variations 2 --pad-trace t.csv --out 'v{n}.wav'", "--pad-trace: only for a single file"},
        {"--manifest rows", "rows:3: --out ./rows: the same file as --manifest rows"},
        {"--variations 1 --out -", "--out -: a batch writes files, not standard output"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // --seconds 1 keeps any case the tool wrongly accepted short.
        const Outcome r = render(folder, std::string("--seconds 1 ") + c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // Each refusal must be exactly one line of standard error.
        EXPECT_EQ(lines(r.err), 1) << r.err;
    }
    // Only the three input files may remain: no audio, no report and no temporary.
    EXPECT_EQ(filesIn(folder), std::vector<std::string>({"jobs.csv", "missing-preset.csv", "rows"}));
}

// The same seed gives the same bytes whatever the shard or the number of
// workers, and the union of the shards is the whole batch.
TEST(BatchRender, ShardsTogetherEqualTheWholeBatchByteForByte) {
    // Jitter gives each variation its own position, so the files differ (checked below).
    const std::string batch =
        "--program bonfire --seconds 0.5 --variations 5 --seed 41 --x 0.5 --y 0.5 --jitter 0.3 --out 'f{n}.flac'";
    const juce::File whole = freshFolder("batch-whole"), shards = freshFolder("batch-shards");
    // Two workers render the whole batch, while each shard below runs with one, so worker count
    // and sharding are both varied against the same bytes.
    ASSERT_EQ(render(whole, batch + " --jobs 2").status, 0);
    for (int k = 1; k <= 3; ++k) {
        const Outcome r = render(shards, batch + " --jobs 1 --shard " + std::to_string(k) + "/3");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(shards.getChildFile("report-" + std::to_string(k) + "-of-3.json").existsAsFile());
    }
    // Shard 7 of 8 of a 5-file batch holds no file. The count below (5 files + 3 reports) shows it
    // leaves nothing behind, not even a report.
    EXPECT_EQ(render(shards, batch + " --shard 7/8").status, 0) << "a slice with no files is no error";
    for (int n = 1; n <= 5; ++n) {
        const std::string name = "f" + std::to_string(n) + ".flac";
        SCOPED_TRACE(name);
        ASSERT_TRUE(shards.getChildFile(name).existsAsFile());
        EXPECT_TRUE(whole.getChildFile(name).hasIdenticalContentTo(shards.getChildFile(name)));
    }
    // Different seeds must give different audio, or the byte comparison above would prove little.
    EXPECT_FALSE(whole.getChildFile("f1.flac").hasIdenticalContentTo(whole.getChildFile("f2.flac")));
    EXPECT_EQ(filesIn(shards).size(), 5u + 3u); // and no temporaries

    // Many workers finishing short files at the same moments.
    const juce::File crowd = freshFolder("batch-crowd");
    const Outcome r = render(crowd, "--seconds 0.01 --variations 60 --jobs 6 --out 'c{n}.wav'");
    EXPECT_EQ(r.status, 0) << r.err;
    // 61 entries are the 60 files and the batch's report.
    EXPECT_EQ(filesIn(crowd).size(), 61u);
}

namespace {

// Spectrum in 24 bands of a third of an octave from 100 Hz, in dB, of 4096
// samples with a Hann window.
std::vector<double> bands(const std::vector<float>& x, double rate) {
    // Only the first 4096 samples are analysed, so x must hold at least that many.
    const int n = 4096;
    RealFft fft(n);
    std::vector<float> frame(x.begin(), x.begin() + n);
    for (int i = 0; i < n; ++i)
        frame[static_cast<std::size_t>(i)] *= static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * i / n));
    std::vector<RealFft::Bin> bins(n / 2 + 1);
    fft.forward(frame.data(), bins.data());
    std::vector<double> db;
    for (int b = 0; b < 24; ++b) {
        // Band b spans 100 · 2^(b/3) Hz up to a third of an octave higher. At 48000 Hz, band 0
        // covers bins int(8.53) = 8 up to int(10.75) = 10 exclusive, that is, bins 8 and 9.
        const double low = 100.0 * std::pow(2.0, b / 3.0), high = low * std::pow(2.0, 1.0 / 3.0);
        // The 1e-20 floor keeps log10 finite for a band with no bins or no power, giving −200 dB.
        double power = 1e-20;
        for (int k = static_cast<int>(low * n / rate); k < std::min<int>(n / 2, static_cast<int>(high * n / rate)); ++k)
            power += double(bins[static_cast<std::size_t>(k)].re) * bins[static_cast<std::size_t>(k)].re +
                     double(bins[static_cast<std::size_t>(k)].im) * bins[static_cast<std::size_t>(k)].im;
        db.push_back(10.0 * std::log10(power));
    }
    return db;
}

// Returns the root-mean-square difference in dB between two band spectra of equal length.
double distance(const std::vector<double>& a, const std::vector<double>& b) {
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(sum / static_cast<double>(a.size()));
}

struct Seam {
    double step, interiorStep;         // at the wrap; the 99.9th percentile inside
    double spectrum, interiorSpectrum; // distance from the mean spectrum at the wrap; the largest inside
};

// The file played round: its last sample runs into its first.
Seam measureSeam(const std::vector<float>& x, double rate) {
    Seam s{};
    std::vector<double> steps;
    for (std::size_t i = 1; i < x.size(); ++i) steps.push_back(std::abs(x[i] - x[i - 1]));
    std::sort(steps.begin(), steps.end());
    // The element at index size × 999 / 1000 of the sorted steps is the 99.9th percentile. For
    // 288000 frames that is index 287711 of 287999 steps.
    s.interiorStep = steps[steps.size() * 999 / 1000];
    // The jump from the last sample to the first is what a listener hears each time the loop
    // repeats.
    s.step = std::abs(x.front() - x.back());
    std::vector<std::vector<double>> inside;
    // Frames of 4096 start every 2048 samples, so they overlap by half. Each call passes the tail
    // from `at`, and bands reads only its first 4096 samples.
    for (std::size_t at = 0; at + 4096 <= x.size(); at += 2048)
        inside.push_back(bands(std::vector<float>(x.begin() + static_cast<long>(at), x.end()), rate));
    std::vector<double> mean(24, 0.0);
    for (const auto& b : inside)
        for (std::size_t i = 0; i < 24; ++i) mean[i] += b[i] / static_cast<double>(inside.size());
    for (const auto& b : inside) s.interiorSpectrum = std::max(s.interiorSpectrum, distance(b, mean));
    // The wrap frame is the last 2048 samples followed by the first 2048, so the seam sits at its
    // centre.
    std::vector<float> wrap(x.end() - 2048, x.end());
    wrap.insert(wrap.end(), x.begin(), x.begin() + 2048);
    s.spectrum = distance(bands(wrap, rate), mean);
    return s;
}

} // namespace

// Played round, a loop's wrap is as smooth as its interior, in the size of
// the sample step and in the short-term spectrum; the same take cut without
// the fold is not.
TEST(BatchRender, ALoopsSeamIsAsSmoothAsItsInterior) {
    const juce::File folder = freshFolder("loop-seam");
    // River's drops and bonfire's crackles make their interiors as changeable
    // as a plain cut, so only the steadier take shows that the measure would
    // catch a seam.
    struct Case {
        const char* program;
        bool cutShows;
    };
    for (const Case c : {Case{"bonfire", false}, Case{"river", false}, Case{"wind", true}}) {
        SCOPED_TRACE(c.program);
        const std::string common =
            std::string("--program ") + c.program + " --seconds 6 --seed 8 --format float --config mono";
        // The loop and the cut share seed, program and length, so they differ only in the loop
        // fold.
        ASSERT_EQ(render(folder, common + " --loop --crossfade 1 --out loop.wav").status, 0);
        ASSERT_EQ(render(folder, common + " --out cut.wav").status, 0);
        const analyse::Audio loop = readAudio(folder.getChildFile("loop.wav"));
        // The loop must be exactly 6 s at 48000 Hz; the crossfade must not shorten it.
        ASSERT_EQ(loop.frames(), 6u * 48000u);
        const Seam seam = measureSeam(loop.channels[0], loop.rate);
        EXPECT_LE(seam.step, seam.interiorStep);
        EXPECT_LE(seam.spectrum, seam.interiorSpectrum);
        if (!c.cutShows) continue;
        const Seam cut = measureSeam(readAudio(folder.getChildFile("cut.wav")).channels[0], loop.rate);
        // The plain cut must fail the same measure, which shows the spectrum check can detect a
        // seam.
        EXPECT_GT(cut.spectrum, cut.interiorSpectrum) << "the check would miss a seam";
    }
}

namespace {

// The report's CSV as one map of column to cell per file.
std::vector<std::map<std::string, std::string>> readCsvReport(const juce::File& file) {
    juce::StringArray rows;
    file.readLines(rows);
    juce::StringArray header;
    // Passing the double quote as a quote character keeps a comma inside a quoted cell within one
    // token. The quotes are removed later with unquoted().
    header.addTokens(rows[0], ",", "\"");
    std::vector<std::map<std::string, std::string>> table;
    for (int r = 1; r < rows.size(); ++r) {
        if (rows[r].isEmpty()) continue;
        juce::StringArray cells;
        cells.addTokens(rows[r], ",", "\"");
        auto& row = table.emplace_back();
        // A row with fewer cells than the header gets empty strings for the missing columns.
        for (int c = 0; c < header.size(); ++c) row[header[c].toStdString()] = cells[c].unquoted().toStdString();
    }
    return table;
}

} // namespace

// Each file meets its target within 0.5 LU with its true peak under the
// ceiling; where the ceiling binds, the peak holds and the loudness stays
// below the target. The report says what the files measure.
TEST(BatchRender, LoudnessTargetsUnderATruePeakCeiling) {
    const juce::File folder = freshFolder("loudness");
    // fireball's target of −2 LUFS cannot be reached under a −1 dBTP ceiling, so the limiter must
    // hold it back. bonfire gives no peak, and the case list expects a −1 ceiling for it.
    ASSERT_TRUE(folder.getChildFile("jobs.csv")
                    .replaceWithText("program,loudness,peak,loop,out\n"
                                     "bonfire,-23,,no,quiet.wav\n"
                                     "river,-16,-2,yes,loop.wav\n"
                                     "fireball,-2,-1,no,held.wav\n"));
    const Outcome r = render(folder, "--manifest jobs.csv --seconds 4 --seed 3 --format float --report levels.csv");
    ASSERT_EQ(r.status, 0) << r.err;
    // Even a successful batch writes one line to standard error.
    EXPECT_EQ(lines(r.err), 1) << r.err;
    const auto report = readCsvReport(folder.getChildFile("levels.csv"));
    ASSERT_EQ(report.size(), 3u);
    struct Case {
        const char* file;
        double target, ceiling;
        bool held;
    };
    const Case cases[] = {{"quiet.wav", -23, -1, false}, {"loop.wav", -16, -2, false}, {"held.wav", -2, -1, true}};
    for (std::size_t i = 0; i < 3; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.file);
        const analyse::Audio audio = readAudio(folder.getChildFile(c.file));
        const double loudness = analyse::integratedLoudness(audio), peak = analyse::truePeak(audio);
        // The true peak may exceed the ceiling by at most 0.01 dB.
        EXPECT_LE(peak, c.ceiling + 0.01);
        if (c.held) {
            EXPECT_NEAR(peak, c.ceiling, 0.05);
            // A held file must peak at the ceiling and land more than 0.5 LU below its target.
            EXPECT_LT(loudness, c.target - 0.5);
        } else {
            EXPECT_NEAR(loudness, c.target, 0.5);
        }
        EXPECT_EQ(report[i].at("file"), c.file);
        // Rows get seeds 3, 4 and 5: the base seed plus the row index.
        EXPECT_EQ(report[i].at("seed"), std::to_string(3 + i));
        EXPECT_EQ(report[i].at("peak_limited"), c.held ? "true" : "false");
        EXPECT_NEAR(std::stod(report[i].at("integrated_lufs")), loudness, 0.02);
        EXPECT_NEAR(std::stod(report[i].at("true_peak_dbtp")), peak, 0.02);
        EXPECT_EQ(report[i].at("duration"), "4");
    }
}

namespace {

struct Decoded {
    int channels = 0, bits = 0;
    long long frames = 0, rate = 0;
    std::vector<int> firstChannel; // FLAC only
    analyse::Audio audio;          // Ogg only
};

Decoded decodeFlac(const std::string& path) {
    Decoded d;
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    // libFLAC calls this once per decoded frame. The shape fields are overwritten each time,
    // frames accumulate, and only channel 0's samples are kept.
    const auto write = [](const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[],
                          void* data) {
        auto& out = *static_cast<Decoded*>(data);
        out.channels = static_cast<int>(frame->header.channels);
        out.bits = static_cast<int>(frame->header.bits_per_sample);
        out.rate = frame->header.sample_rate;
        out.frames += frame->header.blocksize;
        out.firstChannel.insert(out.firstChannel.end(), buffer[0], buffer[0] + frame->header.blocksize);
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    const auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data) {
        // Records a decode error as −1 channels. A frame decoded afterwards sets the channel count
        // again.
        static_cast<Decoded*>(data)->channels = -1;
    };
    // If the file cannot be opened as FLAC, nothing is decoded and d stays all zero.
    if (FLAC__stream_decoder_init_file(decoder, path.c_str(), write, nullptr, error, &d) ==
        FLAC__STREAM_DECODER_INIT_STATUS_OK)
        FLAC__stream_decoder_process_until_end_of_stream(decoder);
    FLAC__stream_decoder_delete(decoder);
    return d;
}

Decoded decodeOgg(const std::string& path) {
    Decoded d;
    OggVorbis_File file;
    if (ov_fopen(path.c_str(), &file) != 0) return d;
    d.channels = ov_info(&file, -1)->channels;
    d.rate = ov_info(&file, -1)->rate;
    d.audio.rate = static_cast<double>(d.rate);
    d.audio.channels.resize(static_cast<std::size_t>(d.channels));
    float** pcm = nullptr;
    int section = 0;
    // ov_read_float returns frames per channel, 0 at the end and a negative value on error. The
    // loop stops on either of the last two.
    for (long n; (n = ov_read_float(&file, &pcm, 4096, &section)) > 0;) {
        d.frames += n;
        for (int c = 0; c < d.channels; ++c) {
            auto& channel = d.audio.channels[static_cast<std::size_t>(c)];
            channel.insert(channel.end(), pcm[c], pcm[c] + n);
        }
    }
    ov_clear(&file);
    return d;
}

} // namespace

// FLAC and Ogg Vorbis files decode with Debian's libraries to the length and
// channels asked for; FLAC gives back exactly the WAV's samples, Ogg keeps
// the loudness asked for.
TEST(BatchRender, FlacAndOggDecodeToTheShapeAskedFor) {
    const juce::File folder = freshFolder("codecs");
    struct Case {
        const char* out;
        const char* config;
        int channels;
        const char* format;
        int rate;
        double seconds;
    };
    // The expected frame counts are seconds × rate: 0.7 × 44100 = 30870 and 0.4 × 32000 = 12800.
    const Case cases[] = {
        {"a.flac", "mono", 1, "pcm16", 44100, 0.7},
        {"b.flac", "5.1", 6, "pcm24", 48000, 0.5},
        {"c.ogg", "stereo", 2, "pcm24", 48000, 2.5},
        {"d.ogg", "octagon", 8, "pcm24", 32000, 0.4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const std::string shape = std::string("--program flame --seed 2 --config ") + c.config + " --format " +
                                  c.format + " --rate " + std::to_string(c.rate) + " --seconds " +
                                  std::to_string(c.seconds);
        const Outcome r = render(folder, shape + " --loudness -20 --out " + c.out);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string path = folder.getChildFile(c.out).getFullPathName().toStdString();
        const bool flac = juce::String(c.out).endsWith(".flac");
        const Decoded d = flac ? decodeFlac(path) : decodeOgg(path);
        EXPECT_EQ(d.channels, c.channels);
        EXPECT_EQ(d.rate, c.rate);
        EXPECT_EQ(d.frames, std::llround(c.seconds * c.rate));
        if (!flac) {
            // Only the 2.5 s Ogg file is checked for loudness; the 0.4 s one is skipped.
            if (c.seconds > 1) {
                EXPECT_NEAR(analyse::integratedLoudness(d.audio), -20.0, 0.5);
            }
            continue;
        }
        EXPECT_EQ(d.bits, std::string(c.format) == "pcm16" ? 16 : 24);
        // The same options written as WAV give the reference samples for the FLAC comparison.
        ASSERT_EQ(render(folder, shape + " --loudness -20 --out same.wav").status, 0);
        const analyse::Audio wav = readAudio(folder.getChildFile("same.wav"));
        // Scales floats back to integers with 2^(bits − 1): 32768 for 16 bits, 8388608 for 24. A
        // sample of 0.5 becomes 16384 at 16 bits.
        const double scale = std::ldexp(1.0, d.bits - 1);
        int differ = 0;
        for (std::size_t i = 0; i < wav.frames(); ++i)
            differ += std::lround(wav.channels[0][i] * scale) != d.firstChannel[i];
        EXPECT_EQ(differ, 0);
    }
    // FLAC with float samples is refused as an option error, status 2, before any rendering.
    EXPECT_EQ(render(folder, "--seconds 1 --format float --out e.flac").status, 2);
    const Outcome r = render(folder, "--seconds 1 --rate 384000 --out f.ogg");
    // 384000 Hz passes the option checks but fails at the encoder with status 1, and no f.ogg is
    // left behind.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--out f.ogg: Ogg Vorbis cannot encode 2 channels at 384000 Hz"), std::string::npos) << r.err;
    EXPECT_FALSE(folder.getChildFile("f.ogg").exists());
}

// A file that fails in a batch is named and the others are written; an
// interrupted batch names what it did not write. Neither leaves a partial file.
TEST(BatchRender, AFailingOrInterruptedBatchLeavesNoPartialFile) {
    const juce::File folder = freshFolder("batch-fails");
    // 1000 files of a day each are refused with status 1 by a size check done before any
    // rendering.
    const Outcome tooBig = render(folder, "--variations 1000 --seconds 86400 --out 'day{n}.wav'");
    EXPECT_EQ(tooBig.status, 1);
    EXPECT_EQ(tooBig.err.rfind("kivander-render: --out: the batch needs ", 0), 0u) << tooBig.err;
    EXPECT_TRUE(filesIn(folder).empty()) << "checked before rendering";
    ASSERT_TRUE(folder.getChildFile("far.csv").replaceWithText("out\nfire/a.wav\nwater/b.wav\nfire/c.wav\n"));
    const Outcome missing = render(folder, "--manifest far.csv --seconds 1");
    EXPECT_EQ(missing.status, 1);
    // fire appears in two rows but is listed once. Every folder that cannot be written is named in
    // a single line.
    EXPECT_EQ(missing.err, "kivander-render: --out: cannot write into fire (No such file or directory), water (No "
                           "such file or directory)\n");
    // The manifest is deleted so the folder listing below holds only the next run's files.
    ASSERT_TRUE(folder.getChildFile("far.csv").deleteFile());

    ASSERT_TRUE(folder.getChildFile("jobs.csv").replaceWithText("seconds,out\n0.5,a.wav\n20,big.wav\n0.5,c.wav\n"));
    // The file size limit (dash counts 512-byte blocks) lets the short files through.
    const Outcome r = render(folder, "--manifest jobs.csv --jobs 2 --report r.json", "ulimit -f 2000 && ");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("kivander-render: jobs.csv:3: --out big.wav: File too large\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("wrote 2 of 3 files"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("; not written: big.wav\n"), std::string::npos) << r.err;
    // Standard error holds two lines: the failed file and the summary naming what was not written.
    EXPECT_EQ(lines(r.err), 2) << r.err;
    EXPECT_EQ(filesIn(folder), std::vector<std::string>({"a.wav", "c.wav", "jobs.csv", "r.json"}));
    const juce::var report = juce::JSON::parse(folder.getChildFile("r.json"));
    ASSERT_EQ(report["files"].size(), 3);
    // The report keeps manifest order, so entry 1 is big.wav, which carries its error, while the
    // later c.wav is still written.
    EXPECT_FALSE(static_cast<bool>(report["files"][1]["written"]));
    EXPECT_EQ(report["files"][1]["error"].toString(), "--out big.wav: File too large");
    EXPECT_TRUE(static_cast<bool>(report["files"][2]["written"]));

    const juce::File stopped = freshFolder("batch-stopped");
    const std::string errPath = stopped.getFullPathName().toStdString() + ".err";
    // 200 files of 60 s with one worker cannot all finish in the 1.5 s before the kill.
    const std::string batch = std::string(KIVANDER_RENDER_BINARY) +
                              " --variations 200 --seconds 60 --rate 8000 --config mono --jobs 1 --out '" +
                              stopped.getFullPathName().toStdString() + "/v{n:03}.wav'";
    // The escaped $! passes through the outer shell unexpanded, so the inner sh kills and waits
    // for the renderer it started in the background.
    const std::string stop = " 2>'" + errPath + "' & sleep 1.5; kill -TERM \\$!; wait \\$!";
    const int status = std::system(("sh -c \"" + batch + stop + "\"").c_str());
    // wait returns the renderer's own status, which is expected to be 128 + SIGTERM.
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    const std::string err = juce::File(errPath).loadFileAsString().toStdString();
    const std::string reportPath = stopped.getFullPathName().toStdString() + "/report.json";
    EXPECT_EQ(err.rfind("kivander-render: interrupted; report " + reportPath + "; not written: ", 0), 0u) << err;
    // The last file, v200.wav, must be among those listed as not written.
    EXPECT_NE(err.find(stopped.getFullPathName().toStdString() + "/v200.wav\n"), std::string::npos) << err;
    EXPECT_EQ(lines(err), 1) << err;
    // The report lists every file: those finished as written, the rest not.
    const juce::var stoppedReport = juce::JSON::parse(juce::File(reportPath));
    ASSERT_EQ(stoppedReport["files"].size(), 200);
    int reportedWritten = 0;
    for (int i = 0; i < 200; ++i) {
        const juce::var file = stoppedReport["files"][i];
        const bool written = file["written"];
        reportedWritten += written;
        EXPECT_EQ(stopped.getChildFile(juce::String::formatted("v%03d.wav", i + 1)).existsAsFile(), written) << i;
    }
    const auto names = filesIn(stopped);
    // The folder holds the written files plus report.json, with no partial or temporary file.
    EXPECT_EQ(static_cast<int>(names.size()), reportedWritten + 1) << "the files written and the report";
    EXPECT_LT(reportedWritten, 200);
    for (const std::string& name : names) {
        if (name == "report.json") continue;
        SCOPED_TRACE(name);
        // Each file present must be complete: 60 s at 8000 Hz is 480000 frames.
        EXPECT_EQ(readAudio(stopped.getChildFile(name)).frames(), 60u * 8000u);
    }
}

// Measures rendered textures: loudness, true peak, spectral balance, crest
// factor, modulation rate, transient rate and band-envelope statistics of
// each WAV, FLAC or Ogg Vorbis file, one tab-separated line per file.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "apps/analyse/AudioFile.h"
#include "apps/analyse/Descriptors.h"
#include "apps/common/CommandLine.h"
#include "apps/common/ToolText.h"

using namespace kivander::analyse;

namespace {

// Printed to standard output for --help and to standard error when no file is given; the column
// order it describes matches the header and the row printed in main.
const char* const kUsage = "kivander-analyse - measure rendered Kivander textures\n"
                           "\n"
                           "Usage: kivander-analyse [OPTION]... FILE...\n"
                           "Measure each WAV, FLAC or Ogg Vorbis file (told by its content, not its name)\n"
                           "and print one tab-separated line per file: the file, integrated loudness (LUFS,\n"
                           "EBU R128, every channel weighted 1), true peak (dBTP, 4x oversampled), sample\n"
                           "peak (dBFS), spectral centroid (Hz), power below 500 Hz (%), power 500 Hz -\n"
                           "5 kHz (%), crest factor (dB, median of 1 s windows), dominant\n"
                           "amplitude-modulation rate (Hz, 1.5 cycles per file to 25 Hz; 0 when the level\n"
                           "swings by less than 5%), transients above 1 kHz per second, then texture\n"
                           "statistics of 30 ERB-spaced bands from 50 Hz to 10 kHz (envelopes compressed by\n"
                           "the power 0.3, taken at 400 Hz, averaged over 4 s segments): envelope kurtosis\n"
                           "of the bands at 0.5, 1.4, 3.1 and 6.8 kHz, the largest envelope kurtosis above\n"
                           "1 kHz, the mean correlation of neighbouring bands' envelopes (nan where a band\n"
                           "is silent), and the power of the bands from 3 to 7 kHz relative to all 30 (dB).\n"
                           "\n"
                           "Options:\n"
                           "  --skip SECONDS     leave out the start of each file (the texture building up)\n"
                           "  --header           print the column names first\n"
                           "  -h, --help         print this help and exit\n"
                           "  --version          print the version and exit\n"
                           "\n"
                           "Every file is measured. A file that cannot be measured (unreadable, not audio\n"
                           "of these kinds, truncated, empty, or shorter than 0.4 s after --skip) is named on\n"
                           "standard error with the cause, and the others are still measured.\n"
                           "\n"
                           "Exit status:\n"
                           "  0  every file measured\n"
                           "  2  a wrong option, or a file that could not be measured\n"
                           "\n"
                           "Examples:\n"
                           "  kivander-analyse --header --skip 2 bonfire.wav river.flac wind.ogg\n";

// Fixed decimals, so number(-23.456, 1) gives "-23.5"; NaN and infinities are spelled out here so
// the column reads the same whatever the C library would print.
std::string number(double v, int decimals) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

// For example 17640 frames at 44100 Hz give "0.40 s".
std::string seconds(std::size_t frames, double rate) { return number(static_cast<double>(frames) / rate, 2) + " s"; }

// The file without its first `skip` seconds, or why there is nothing to
// measure: a row of -inf for a file that is not silent would mislead.
std::string readMeasurable(const std::string& path, double skip, Audio& audio) {
    // Errors from reading or decoding pass through unchanged.
    if (std::string error = readAudio(path, audio); !error.empty()) return error;
    // The skip is rounded to whole frames, so 2 s at 44100 Hz drops 88200 frames; a skip reaching
    // the last frame leaves nothing and is rejected.
    const double skipped = std::round(skip * audio.rate);
    if (skipped >= static_cast<double>(audio.frames()))
        return "--skip " + number(skip, 2) + " reaches the end of the file (" + seconds(audio.frames(), audio.rate) +
               ")";
    const auto drop = static_cast<std::size_t>(skipped);
    // The same count leaves every channel so they keep equal lengths.
    for (auto& c : audio.channels) c.erase(c.begin(), c.begin() + static_cast<long>(drop));
    // Less than one 400 ms block would give a loudness of minus infinity, so such a file is
    // reported as an error instead of a misleading row.
    if (audio.frames() < loudnessBlockFrames(audio.rate))
        return seconds(audio.frames(), audio.rate) + " of audio" + (drop > 0 ? " after --skip" : "") +
               " is too short to measure; loudness needs at least " +
               seconds(loudnessBlockFrames(audio.rate), audio.rate);
    return {};
}

} // namespace

// Parses the options, then measures the files in the order given, printing one row per file and
// keeping on past files that fail.
int main(int argc, char** argv) {
    double skip = 0.0;
    bool header = false;
    std::vector<std::string> files;
    // Options and files may be mixed in any order and a later --skip replaces an earlier one;
    // --help and --version exit as soon as they are reached, so a wrong option before them still
    // ends with status 2.
    const std::vector<std::string> args = kivander::tools::commandLineArguments(argc, argv);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            std::printf("%s", kUsage);
            return 0;
        }
        if (arg == "--version") {
            std::printf("%s", kivander::tools::versionText("kivander-analyse").c_str());
            return 0;
        }
        if (arg == "--header") {
            header = true;
        } else if (arg == "--skip") {
            char* end = nullptr;
            // Rejects a missing value, trailing text ("2s" leaves end on the 's'), an empty value,
            // a negative number, NaN (which fails the >= test) and infinity.
            if (i + 1 >= args.size() ||
                (skip = std::strtod(args[++i].c_str(), &end), *end != '\0' || end == args[i].c_str()) ||
                !(skip >= 0.0) || std::isinf(skip)) {
                std::fprintf(stderr, "kivander-analyse: --skip needs a number of seconds, 0 or more\n");
                return 2;
            }
        } else if (arg.rfind("--", 0) == 0) {
            std::fprintf(stderr, "kivander-analyse: unknown option %s (see --help)\n", arg.c_str());
            return 2;
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "%s", kUsage);
        return 2;
    }
    // The names stay in the same order as the fields printed for each file below.
    if (header)
        std::printf("file\tlufs\tdbtp\tdbfs\tcentroid_hz\tbelow500_pct\tmid_pct\tcrest_db\tam_hz\ttransients_per_s"
                    "\tkurtosis_0.5k\tkurtosis_1.4k\tkurtosis_3.1k\tkurtosis_6.8k\tkurtosis_max_above_1k"
                    "\tneighbour_correlation\tshare_3-7k_db\n");
    // Counts failures so the exit status and the closing summary can report them after every file
    // has been tried.
    int failed = 0;
    for (const std::string& path : files) {
        Audio audio;
        if (const std::string error = readMeasurable(path, skip, audio); !error.empty()) {
            std::fprintf(stderr, "kivander-analyse: %s: %s\n", path.c_str(), error.c_str());
            ++failed;
            continue;
        }
        const Descriptors d = describe(audio);
        // Decimals vary by column: whole hertz for the centroid, two places for the peaks and
        // modulation rate, one for the rest.
        std::printf("%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s", path.c_str(), number(d.loudness, 1).c_str(),
                    number(d.truePeak, 2).c_str(), number(d.samplePeak, 2).c_str(), number(d.centroid, 0).c_str(),
                    number(d.lowShare, 1).c_str(), number(d.midShare, 1).c_str(), number(d.crest, 1).c_str(),
                    number(d.amRate, 2).c_str(), number(d.transients, 1).c_str());
        // The four values follow the order of kReportedHz, matching the four kurtosis columns of
        // the header.
        for (double k : d.texture.reportedKurtosis) std::printf("\t%s", number(k, 1).c_str());
        std::printf("\t%s\t%s\t%s\n", number(d.texture.largestKurtosisAbove1k, 1).c_str(),
                    number(d.texture.neighbourCorrelation, 2).c_str(), number(d.texture.share3to7kDb, 1).c_str());
        std::fflush(stdout); // each line as it is measured, also into a pipe
    }
    // A summary only for several files, as a single file's own error line already tells the whole
    // story.
    if (failed > 0 && files.size() > 1)
        std::fprintf(stderr, "kivander-analyse: %d of %zu files could not be measured\n", failed, files.size());
    // Status 2 when even one file failed, although the others were measured and printed.
    return failed > 0 ? 2 : 0;
}

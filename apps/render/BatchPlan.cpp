/*
 * Turns one set of render options into a numbered list of jobs. It either repeats the options
 * `base.variations` times with consecutive seeds and an optional jitter of pad position and Angle,
 * or reads one job per row of a CSV manifest whose header names per-file options. Each job's
 * output name is expanded from the out pattern against that job's own final options, so {seed},
 * {x} and {y} show the values it renders with. Both planners stop at the first error, which goes
 * in Plan::error, and they end by rejecting two jobs that share a file name. shardOf then takes
 * every count-th job, so shards split one plan without talking to each other.
 */
#include "apps/render/BatchPlan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "engine/FilePaths.h"
#include "instrument/Programs.h"

namespace kivander {

namespace {

constexpr double kPi = 3.14159265358979323846;

// SplitMix64: a small, well-mixed generator whose output depends on the
// seed alone, the same on every machine.
struct SplitMix {
    std::uint64_t state;
    std::uint64_t next() {
        // The state steps by a fixed odd constant on each call, so the whole sequence follows from
        // the starting state alone.
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Keeps the top 53 bits, one double mantissa's worth, and scales them by 2^-53, so every value
    // is an exact multiple of 2^-53 and 1.0 cannot come out.
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; } // [0, 1)
};

// Gives the text for {program}. A preset file gives its name without the last extension, so
// "warm.kvp" gives "warm", while ".kvp" has its only dot first and stays whole. A state file with
// no program gives "state". Otherwise the program's own name is used, with program 0 when none is
// set.
std::string programName(const RenderOptions& o) {
    if (!o.presetFile.empty()) {
        const std::string name = fileNameOf(o.presetFile);
        const std::size_t dot = name.rfind('.');
        return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    }
    if (!o.program && !o.stateFile.empty()) return "state";
    // The qualification is needed: an unqualified call would find only this local overload, which
    // hides the namespace-level one taking a number.
    return kivander::programName(o.program.value_or(0));
}

// Expects `v` to hold a value and prints three decimals, so 0.25 gives "0.250".
std::string parameterText(const std::optional<float>& v) {
    char text[16];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(*v));
    return text;
}

// One {field} or {field:0W}; "" or what is wrong with it.
std::string expandField(const std::string& field, const RenderOptions& o, int number, std::string& out) {
    // With no colon, `colon` is npos and substr takes the whole field as the name.
    const std::size_t colon = field.find(':');
    const std::string name = field.substr(0, colon);
    int width = 0;
    if (colon != std::string::npos) {
        const std::string format = field.substr(colon + 1);
        // A width must be '0' followed by one or two digits. "03" and "012" pass, giving widths 3
        // and 12; "3", "0" and "0123" are rejected.
        if (format.size() < 2 || format.size() > 3 || format[0] != '0' ||
            !std::all_of(format.begin() + 1, format.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return "{" + field + "}: expected a width such as {" + name + ":03}";
        if (name != "n" && name != "seed") return "{" + field + "}: only {n} and {seed} take a width";
        width = std::stoi(format.substr(1));
    }
    char text[32];
    if (name == "n") {
        // "%0*d" with width 3 turns 7 into "007". Width 0 pads nothing, and a longer number is
        // never cut: 1234 stays "1234".
        std::snprintf(text, sizeof text, "%0*d", width, number);
        out += text;
    } else if (name == "seed") {
        // A job without a seed prints as 0.
        std::snprintf(text, sizeof text, "%0*u", width, o.seed.value_or(0));
        out += text;
    } else if (name == "program") {
        out += programName(o);
    } else if (name == "x" || name == "y") {
        // Reads the job's own parameters, so a variation's {x} and {y} show the jittered position.
        const auto& v = o.parameters[name == "x" ? kOptionX : kOptionY];
        if (!v) return "{" + name + "}: give --" + name;
        out += parameterText(v);
    } else {
        return "unknown field {" + field + "} (n, seed, program, x, y)";
    }
    // An empty return means success; the expanded text has already been appended to `out`.
    return "";
}

double clamp01(double v) { return std::min(1.0, std::max(0.0, v)); }

// The variation's own pad position and angle, from its own generator.
void jitter(RenderOptions& o, std::uint32_t baseSeed, int number) {
    // With no jitter of either kind nothing is drawn and the parameters stay as given.
    if (o.jitter <= 0.0 && o.jitterAngle <= 0.0) return;
    // The base seed fills the high 32 bits and the variation number the low ones. Each (baseSeed,
    // number) pair therefore gets its own stream, whatever other jobs exist or however the batch
    // is sharded.
    SplitMix random{(static_cast<std::uint64_t>(baseSeed) << 32) ^ static_cast<std::uint64_t>(number)};
    // The square root spreads points evenly over the disc's area; a plain uniform radius would
    // crowd them near the centre. Half the draws land within about 0.707 × jitter.
    const double radius = o.jitter * std::sqrt(random.uniform()); // even over the disc
    const double direction = 2.0 * kPi * random.uniform();
    // All three values are drawn in a fixed order even when only one kind of jitter is on. A
    // variation's turn therefore stays the same whether or not the position is jittered too. The
    // turn lies in [-jitterAngle, jitterAngle).
    const double turn = o.jitterAngle * (2.0 * random.uniform() - 1.0);
    if (o.jitter > 0.0) {
        // Dereferences X and Y, so both must be set. Clamping pins a point pushed past the pad's
        // edge onto that edge.
        o.parameters[kOptionX] = static_cast<float>(clamp01(*o.parameters[kOptionX] + radius * std::cos(direction)));
        o.parameters[kOptionY] = static_cast<float>(clamp01(*o.parameters[kOptionY] + radius * std::sin(direction)));
    }
    if (o.jitterAngle > 0.0) {
        const double angle = *o.parameters[kOptionAngle] + turn;
        // For example, 0.9 + 0.3 = 1.2 wraps to 0.2, and 0.1 - 0.2 = -0.1 wraps to 0.9.
        o.parameters[kOptionAngle] = static_cast<float>(angle - std::floor(angle)); // the circle wraps
    }
}

// Names the first two jobs that would write the same file.
std::string findSharedName(const std::vector<Job>& jobs) {
    std::map<std::string, const Job*> seen;
    for (const Job& job : jobs) {
        // emplace keeps the first job for a path, and `fresh` is false only when an earlier job
        // already had the name.
        const auto [first, fresh] = seen.emplace(job.options.outPath, &job);
        if (fresh) continue;
        const Job& other = *first->second;
        // `where` ends in ": ", and the substr drops those two characters for the parenthesis, so
        // "jobs.csv:4: " becomes "jobs.csv:4".
        return job.where + "--out " + job.options.outPath + ": also the name of file " + std::to_string(other.number) +
               (other.where.empty() ? "" : " (" + other.where.substr(0, other.where.size() - 2) + ")") +
               "; put {n} or {seed} in the pattern";
    }
    // An empty string means no two jobs share a file.
    return {};
}

// A CSV line's cells: commas between, double quotes around a cell that holds
// commas or quotes ("" for a quote), spaces around an unquoted cell dropped.
bool splitCsv(const std::string& line, std::vector<std::string>& cells) {
    // Starting with one empty cell means a blank line gives one empty cell and "a,,b" gives three
    // cells.
    cells.assign(1, "");
    // `quoted` means inside quotes. `wasQuoted` means the current cell was quoted and closed, so
    // only blanks may follow it before the next comma.
    bool quoted = false, wasQuoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // Inside quotes, a doubled quote adds one quote and skips its twin, and a single quote
        // closes the cell.
        if (quoted) {
            if (c != '"')
                cells.back() += c;
            else if (i + 1 < line.size() && line[i + 1] == '"')
                cells.back() += line[++i];
            else
                quoted = false;
        } else if (c == '"' && !wasQuoted && cells.back().find_first_not_of(" \t") == std::string::npos) {
            // A quote opens a cell only when the cell so far is blank, and the leading blanks are
            // dropped. A quote after other text falls to the last branch and is kept as it is, so
            // a"b stays a"b.
            cells.back().clear();
            quoted = wasQuoted = true;
        } else if (c == ',') {
            cells.emplace_back();
            wasQuoted = false;
        } else if (wasQuoted && c != ' ' && c != '\t') {
            // For example, "\"a\" b" fails here, while "\"a\"  ," passes.
            return false; // text after a closing quote
        } else if (!wasQuoted) {
            cells.back() += c;
        }
    }
    // The caller splits lines at newlines, so a quoted cell cannot span lines and an unclosed
    // quote fails.
    if (quoted) return false;
    return true;
}

// Also strips carriage returns, so CRLF manifests read like LF ones.
std::string trim(const std::string& s) {
    const std::size_t start = s.find_first_not_of(" \t\r");
    if (start == std::string::npos) return "";
    return s.substr(start, s.find_last_not_of(" \t\r") - start + 1);
}

} // namespace

// Copies the pattern, replacing each {field}. With number 3, "take-{n:02}.wav" gives
// "take-03.wav". A stray } anywhere, or a { followed by another { before any }, is an error. On
// error the result is "" and `error` is set, so callers test `error`, not the result.
std::string expandPattern(const std::string& pattern, const RenderOptions& o, int number, std::string& error) {
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '}') {
            error = "--out " + pattern + ": a } without its {";
            return "";
        }
        if (pattern[i] != '{') {
            out += pattern[i];
            continue;
        }
        const std::size_t close = pattern.find_first_of("{}", i + 1);
        std::string problem = close == std::string::npos || pattern[close] != '}'
                                  ? "a { without its }"
                                  : expandField(pattern.substr(i + 1, close - i - 1), o, number, out);
        if (!problem.empty()) {
            error = "--out " + pattern + ": " + problem;
            return "";
        }
        // The loop's ++i then steps past the closing }.
        i = close;
    }
    return out;
}

// Numbers jobs from 1. The seed is set and jitter applied before the name is expanded, so the name
// reflects both. The seed addition wraps modulo 2^32. With zero or fewer variations the plan is
// empty with no error.
Plan planVariations(const RenderOptions& base, std::uint32_t baseSeed) {
    Plan plan;
    for (int n = 1; n <= base.variations; ++n) {
        Job job{n, "", base};
        job.options.seed = baseSeed + static_cast<std::uint32_t>(n - 1);
        jitter(job.options, baseSeed, n);
        job.options.outPath = expandPattern(base.outPath, job.options, n, plan.error);
        if (!plan.error.empty()) return plan;
        // The first file that checkFile rejects stops planning with its message.
        if ((plan.error = checkFile(job.options)).empty())
            plan.jobs.push_back(std::move(job));
        else
            return plan;
    }
    // For example, a pattern without {n} or {seed} gives every variation the same name, which is
    // reported here.
    plan.error = findSharedName(plan.jobs);
    return plan;
}

Plan planManifest(const RenderOptions& base, const std::string& text, const std::string& fileName,
                  std::uint32_t baseSeed) {
    Plan plan;
    std::vector<std::string> columns, cells;
    int lineNumber = 0;
    // Splits the text at '\n'. A last line without a newline ends at the text's end, and `start =
    // end + 1` moves past each newline.
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = trim(text.substr(start, end - start));
        start = end + 1;
        // Counts every line, including blank and # lines, so messages cite the file's own line
        // numbers.
        const std::string where = fileName + ":" + std::to_string(++lineNumber) + ": ";
        if (line.empty() || line[0] == '#') continue;
        // The comma expression sets the error and returns the plan with it.
        if (!splitCsv(line, cells)) return plan.error = where + "unbalanced quotes", plan;
        for (std::string& cell : cells) cell = trim(cell);
        // The first line that is neither blank nor a comment is the header.
        if (columns.empty()) {
            for (const std::string& name : cells) {
                // Each header cell, with "--" added, must name a per-file option; duplicate names
                // are rejected next.
                if (!isPerFileOption("--" + name)) return plan.error = where + "unknown column \"" + name + "\"", plan;
                if (std::count(cells.begin(), cells.end(), name) > 1)
                    return plan.error = where + "column " + name + " twice", plan;
            }
            columns = cells;
            continue;
        }
        if (cells.size() != columns.size())
            return plan.error = where + std::to_string(cells.size()) + " cells; the header has " +
                                std::to_string(columns.size()),
                   plan;
        // Counts accepted rows, not lines, so {n} and the default seed follow row order: the third
        // data row is job 3 with seed baseSeed + 2.
        const int number = static_cast<int>(plan.jobs.size()) + 1;
        Job job{number, where, base};
        // The seed is set before the columns are applied, so a seed column overrides it.
        job.options.seed = baseSeed + static_cast<std::uint32_t>(number - 1);
        for (std::size_t c = 0; c < columns.size(); ++c)
            if (!cells[c].empty())
                if (const std::string error = applyOption(job.options, "--" + columns[c], cells[c]); !error.empty())
                    return plan.error = where + error, plan;
        // Expands the job's own outPath, which is an out column's value or else the command line's
        // pattern.
        job.options.outPath = expandPattern(job.options.outPath, job.options, number, plan.error);
        if (!plan.error.empty()) return plan.error = where + plan.error, plan;
        if (const std::string error = checkFile(job.options); !error.empty()) return plan.error = where + error, plan;
        plan.jobs.push_back(std::move(job));
    }
    // A manifest with only a header, or only blank and comment lines, is an error.
    if (plan.jobs.empty()) return plan.error = "--manifest " + fileName + ": no rows to render", plan;
    plan.error = findSharedName(plan.jobs);
    return plan;
}

// Takes the jobs at positions index-1, index-1+count and so on, with index counting from 1. Shard
// 2 of 3 over 7 jobs gets jobs 2 and 5, still carrying their batch-wide numbers and seeds.
std::vector<Job> shardOf(const std::vector<Job>& jobs, int index, int count) {
    std::vector<Job> mine;
    for (std::size_t i = static_cast<std::size_t>(index - 1); i < jobs.size(); i += static_cast<std::size_t>(count))
        mine.push_back(jobs[i]);
    return mine;
}

} // namespace kivander

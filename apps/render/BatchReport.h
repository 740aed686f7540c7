#pragma once
// The report a batch writes beside its files: for each file the options it
// was rendered with, its seed, and what it measures.
#include <string>
#include <vector>

#include "apps/render/BatchPlan.h"
#include "apps/render/Delivery.h"

namespace kivander {

struct FileResult {
    Job job;
    bool written = false;
    std::string error;    // why it was not written
    double seconds = 0.0; // of audio
    Level level;
};

// JSON (an object with the batch's seed and a "files" array) or CSV (a
// header, then one row per file) by the report's extension. Options left to
// the program stay empty (null in JSON).
std::string reportText(const std::string& reportPath, std::uint32_t baseSeed, const std::vector<FileResult>& files);

// Where the report goes without --report: report.json beside the batch's
// first file, or report-K-of-N.json for a shard.
std::string defaultReportPath(const RenderOptions& o, const std::string& firstFile);

} // namespace kivander

#pragma once
// The decisions of the vision algorithms (VisionAlgo) on what a search or a blob analysis
// gave, kept apart from the imaging calls so that each can be checked with exact values:
// a score that equals the minimum, a box a given number of pixels past an edge, a count of
// exactly a thousand bumps.

#include <cstdint>
#include <string>

namespace engine::vision::algo {

// --- Pattern matching ------------------------------------------------------------------
// Angle range of the trial search made while teaching (degrees, both ways).
inline constexpr double kTeachAngleRange = 7.0;
// A found box may reach this many pixels past the search window's edges.
inline constexpr double kBorderMargin = 5.0;

// A match is taken when it is the only one and its score reaches the minimum confidence.
bool modelMatchAccepted(double score, int64_t count, double minConfidence);
// The search angle: the model's own search angle plus the caller's offset, brought into
// 0..360 by one turn at most.
double nominalSearchAngle(double modelAngle, double angleOffset);
// A relative angle brought into -180..180 by one turn at most.
double signedAngle(double angle);
// The four border checks of a found box (centre x, y and size w x h in the search window of
// W x H). Every failing check writes its two trace lines; true when all pass.
bool withinBorders(double x, double y, int32_t w, int32_t h, int32_t W, int32_t H);

// --- Blob analysis ---------------------------------------------------------------------
inline constexpr int64_t kMaxBumps = 1000;
inline constexpr double kBumpMinArea = 100.0;     // blobs of at most this area are not bumps
inline constexpr double kPartMinArea = 50.0;      // the same for taught SMD bodies and ink dots
inline constexpr double kAreaShare = 0.7;         // of the taught area, the smallest found one
inline constexpr double kPerimeterShare = 0.85;   // of the taught perimeter, the smallest found one

struct SmdLimits {
    double area = 0.0;
    double perimeter = 0.0;
};
// The limits a taught SMD body of that area and perimeter (whole pixels) leaves for finding.
SmdLimits smdLimits(int32_t area, int32_t perimeter);

// The bump group of a prepared (binary) region: its blobs counted and drawn, then taken as
// one blob for the centre and the principal axis angle.
struct BumpGroup {
    double cx = 0.0, cy = 0.0, angle = 0.0;
};
// system: where the blob objects are made. prepared: the binary region; picture: the region
// of the camera picture the blobs are drawn into (grey 250 and 160, or 0 and 160 for bright
// bumps). False with its trace line when there are no bumps or more than kMaxBumps.
bool measureBumpGroup(int64_t system, int64_t prepared, int64_t picture, bool brightOnDark, BumpGroup& out);

// A number with a fixed count of decimals, as the trace lines show it.
std::string fixed(double value, int decimals);

}  // namespace engine::vision::algo

#pragma once

namespace vellory {

// Some backends refuse a top-left corner beyond the bottom-right one they hold (the test
// backend among them): where an axis' new near edge lies at or past its current far edge, the
// far edge is set first.
inline bool FarEdgeFirst(double newNear, double currentFar) {
    return newNear >= currentFar;
}

} // namespace vellory

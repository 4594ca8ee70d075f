#pragma once

#include "CollectingReporter.h"
#include "Figure.h"

namespace tavobench {

// `tavo-station serve`'s time from SIGTERM to its exit while 70 clients hold every place
// of its page, each trickling a request's head a byte every 100 ms and connecting again
// when cut, against its stop with no client; the worst of a few runs of each. The
// benchmark registers itself; this is its figure.
Figure serveStopFigure(CollectingReporter& results);

}  // namespace tavobench

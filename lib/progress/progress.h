#pragma once
// Progress bars on the terminal: one bar on a line of its own, or a group of bars drawn one per
// line, redrawn in place by a thread of their own.
//
// While bars are shown on a terminal, the terminal's echo is off (typing would break the lines
// being redrawn) and whatever the program writes on standard output or standard error is printed
// above the bars. Echo and output come back when the bars stop, when the process exits while they
// are shown, and when a signal ends or suspends it. The bars are drawn on standard output when it
// is a terminal, else on standard error when that is one (standard output, redirected, then gets
// only what the program writes there). When neither is a terminal nothing is drawn but each bar's
// final state, on standard output, so logs and pipes stay clean. A terminal without cursor
// movement (TERM=dumb or unset) gets one line rewritten after a carriage return.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"

namespace zoze {

namespace progress_detail {
struct BarState;
}

/// A progress bar. Copies refer to the same bar, so a bar kept in the start-up state and handed
/// to a group is one bar; assigning a new bar to a variable makes it refer to the new one. Every
/// operation may be called from any thread.
class ProgressBar {
 public:
  /// A bar with the text drawn before it and the value at which it is complete.
  explicit ProgressBar(std::string prefix = "", int64_t total = 0);

  /// Sets the text drawn at the end of the bar's line, as it is (callers start it with a blank).
  void setPostfix(std::string postfix);
  /// Sets the value at which the bar is complete.
  void setTotal(int64_t total);
  /// Sets the current value.
  void set(int64_t value);
  /// Advances the current value by one.
  void increment();
  /// Adds sizes and a rate to the bar's line: `bytes` done of `totalBytes` (0: unknown), in
  /// formatSize units, and the average rate of the bytes added since the bar was started (none
  /// while nothing has been added).
  void setBytes(uint64_t bytes, uint64_t totalBytes);

  /// Starts the bar and its clock. A bar of the group being shown is drawn with the group. Any
  /// other bar is shown on a line of its own until it is finished, unless other bars are shown
  /// already or it has been finished before: finishing takes effect once, so a bar started
  /// again after its finish is drawn only as part of a group.
  void start();
  /// Finishes the bar, once: the first call draws the final state of a bar shown on its own and
  /// ends its line (also when standard output is not a terminal); later calls do nothing.
  void finish();

  std::string prefix() const;
  std::string postfix() const;
  int64_t total() const;
  int64_t value() const;
  bool finished() const;

 private:
  friend struct ProgressAccess;
  std::shared_ptr<progress_detail::BarState> state_;
};

/// Shows the bars one per line, in the order given, until stopGroup. Returns an error, and shows
/// nothing, when the terminal's settings cannot be read or changed, or when bars are shown
/// already. When neither standard output nor standard error is a terminal, no terminal is
/// touched and the bars' final state is printed by stopGroup.
Error startGroup(const std::vector<ProgressBar>& bars);

/// Stops the group being shown: draws the bars' final state one per line, prints what the
/// program wrote meanwhile that is still waiting, gives output back and restores the terminal's
/// echo. Does nothing when no group is shown.
void stopGroup();

/// What a bar's line shows.
struct BarView {
  std::string prefix;
  std::string postfix;
  int64_t value = 0;
  int64_t total = 0;
  uint64_t bytes = 0;       // with bytesShown: bytes done
  uint64_t totalBytes = 0;  // with bytesShown: expected bytes, 0 when unknown
  bool bytesShown = false;
  double seconds = 0;       // since the bar was started, for the rate
  uint64_t startBytes = 0;  // bytes done when the bar was started
};

/// The line drawn for a bar, without a line end and at most `width` - 1 characters long (the
/// last column stays free so that the terminal never wraps it): the prefix, the counter
/// "VALUE / TOTAL", a bar of "=" and ">" over "-" and the percentage when the total is positive,
/// then "SIZE / TOTALSIZE, RATE/s" when bytes are shown, then the postfix.
std::string renderBar(const BarView& view, int width);

/// The single line drawn on a terminal that cannot move the cursor (TERM=dumb or no TERM): one
/// bar as renderBar draws it; the bars of a group side by side, separated by " | ", each
/// without its "[===>---]" and the whole cut as renderBar cuts.
std::string renderBarsOnOneLine(const std::vector<BarView>& views, int width);

}  // namespace zoze

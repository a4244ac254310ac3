// The simulator's picture of itself: bins, reject positions, the arm, the
// printer, the laminator, the recorders, the last error and the last events,
// as rows of text. Shown live on a terminal (ViewPainter), answered to the
// control request "view", and drawn into a PNG ("snapshot", picture.h).
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "world.h"

namespace sim
{

enum class ViewStyle
{
    Title,
    Normal,
    Alert, // an error, an incident, a disc on the floor
    Dim    // the event list
};

constexpr size_t kViewColumns = 200; // the longest row; a longer text is cut

struct ViewRow
{
    std::string text;
    ViewStyle style = ViewStyle::Normal;
};

class LiveView
{
  public:
    static constexpr size_t kEvents = 6; // events shown

    explicit LiveView(const Machine& world) : w_(world) {}
    // The picture now; reads the world's new events first.
    std::vector<ViewRow> Rows(Micros now);
    // The same as plain lines.
    std::vector<std::string> Lines(Micros now);

  private:
    void Update();

    const Machine& w_;
    uint64_t seen_ = 0; // last event number read
    std::string lastError_;
    std::deque<std::string> recent_;
};

// Draws the view on a stream with ANSI escapes, in place: at most once per
// interval and only when the picture changed.
class ViewPainter
{
  public:
    static constexpr Micros kInterval = 100000; // at most ten pictures a second

    // write: takes each frame's bytes (e.g. a write to standard error); false
    // when the stream cannot take them now (the frame is tried again later).
    ViewPainter(LiveView& view, std::function<bool(const std::string&)> write, int width = 80)
        : view_(view), write_(std::move(write)), width_(width)
    {
    }
    // Draws when due (force: now, if anything changed or nothing was drawn yet).
    // Returns the time at which a changed picture is to be drawn, -1 when
    // nothing waits.
    Micros Tick(Micros now, bool force = false);
    int Frames() const { return frames_; }
    // The bytes of one frame that replaces a picture of `previous` lines.
    static std::string Frame(const std::vector<ViewRow>& rows, size_t previous, int width);

  private:
    LiveView& view_;
    std::function<bool(const std::string&)> write_;
    int width_;
    std::vector<ViewRow> shown_;
    bool drawn_ = false;
    Micros drawnAt_ = 0;
    int frames_ = 0;
};

} // namespace sim

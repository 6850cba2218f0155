// Where the map's bands, boxes, labels and ticks go on the page. Text widths are estimated from the
// number of characters: the picture is drawn without measuring fonts, so a label gets some room to spare.

#include <algorithm>
#include <cmath>

#include "cli/MemoryMapLayout.h"
#include "cli/Text.h"

namespace zv {
namespace {

constexpr double PageWidth = 1000;
constexpr double AxisLeft = 150;
// The axis spans 825 of the page's 1000 px; the 150 px to its left hold the band names.
constexpr double AxisRight = 975;
constexpr double BreakWidth = 22;  // between two segments of a band, where addresses are left out
constexpr double FirstBandTop = 74;
constexpr double StripHeight = 40;
constexpr double CalloutRowHeight = 15;
constexpr double TickSpace = 24;  // below a strip: the tick marks and their labels
constexpr double BandGap = 16;
constexpr double LabelCharWidth = 7.3;    // 12 px text
constexpr double CalloutCharWidth = 6.7;  // 11 px text
constexpr double TickCharWidth = 6.3;     // 10 px text
constexpr double MinimumTickDistance = 80;
constexpr double ConflictGroupDistance = 150;
constexpr int LegendColumns = 4;
constexpr double LegendRowHeight = 20;

// Counts characters, not bytes, so a name converted to UTF-8 is not overestimated: "0 KOTOL" at 12
// px is 7 × 7.3 = 51.1 px.
double TextWidth(std::string_view utf8, double charWidth) {
    return static_cast<double>(Utf8Length(utf8)) * charWidth;
}

// The hex digits an address needs, but at least 5: 0x3F0 gives 5, while 0x100000 shifts to zero
// only at 24 bits and gives 6.
int HexDigits(std::uint64_t address) {
    int digits = 1;
    while (address >> (4 * digits))
        ++digits;
    return std::max(digits, 5);
}

// Places the segments of a band side by side at one scale, a break between each two.
std::vector<MapRect> PlacePieces(const MapBand& band, double top) {
    std::uint64_t drawn = 0;
    for (const MapSegment& s : band.segments)
        drawn += s.end - s.begin;
    // LayOutMap lays out only bands with boxes, and MeasureBand gives such a band at least one
    // segment, so size() - 1 does not wrap; with three segments the pieces share 825 - 44 = 781
    // px.
    const double room = (AxisRight - AxisLeft) - BreakWidth * static_cast<double>(band.segments.size() - 1);
    // One scale for all segments: a piece's width is proportional to its bytes, whatever was left
    // out between pieces.
    const double scale = room / static_cast<double>(drawn);
    std::vector<MapRect> pieces;
    double x = AxisLeft;
    for (const MapSegment& s : band.segments) {
        const double width = static_cast<double>(s.end - s.begin) * scale;
        pieces.push_back({x, top, width, StripHeight});
        x += width + BreakWidth;
    }
    return pieces;
}

// The x of an address inside the band's segments.
double XOf(const MapBand& band, const std::vector<MapRect>& pieces, std::uint64_t address) {
    for (std::size_t i = 0; i < band.segments.size(); ++i) {
        const MapSegment& s = band.segments[i];
        // The end is inclusive, so a box ending where its segment ends maps to the piece's right
        // edge.
        if (address < s.begin || address > s.end) continue;
        const double scale = pieces[i].width / static_cast<double>(s.end - s.begin);
        return pieces[i].x + static_cast<double>(address - s.begin) * scale;
    }
    // An address inside no segment lands at the band's left edge.
    return pieces.front().x;
}

std::vector<MapTick> PlaceTicks(const MapBand& band, const std::vector<MapRect>& pieces) {
    std::vector<MapTick> ticks;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const MapSegment& s = band.segments[i];
        const MapRect& p = pieces[i];
        // Room for the widest label in the segment plus 6 px: an end of 0x1F000 has 5 digits, 5 ×
        // 6.3 + 6 = 37.5 px.
        const double label = HexDigits(s.end) * TickCharWidth + 6;
        ticks.push_back({p.x, s.begin, 1});
        // The end gets its own tick only if the piece can hold both the begin and the end label.
        const bool endShown = p.width >= 2 * label;
        if (endShown) ticks.push_back({p.x + p.width, s.end, -1});
        // Between them, round addresses (a power of two from 16 up) at least MinimumTickDistance apart.
        const double scale = p.width / static_cast<double>(s.end - s.begin);
        // Doubles from RequestBytes until neighbouring ticks lie 80 px apart: at 0.01 px per byte
        // that takes 8192 bytes. The 2^40 cap bounds the loop on a very narrow piece.
        std::uint64_t step = RequestBytes;
        while (static_cast<double>(step) * scale < MinimumTickDistance && step < (std::uint64_t{1} << 40))
            step *= 2;
        // Starts at the first multiple of `step` past the segment's begin, which already has its
        // own tick.
        for (std::uint64_t a = (s.begin / step + 1) * step; a < s.end; a += step) {
            const double x = p.x + static_cast<double>(a - s.begin) * scale;
            // Skips a round address whose label would crowd the begin label, or the end label
            // (half a label when no end tick is drawn, as its text would reach past the piece).
            if (x - p.x < label + 4 || p.x + p.width - x < (endShown ? label + 4 : label / 2 + 4)) continue;
            ticks.push_back({x, a, 0});
        }
    }
    // Segments narrower than their labels: a label that would run into another is left out with its
    // tick, the ends of the segments first, the round addresses between them after.
    std::vector<MapTick> shown;
    std::vector<std::pair<double, double>> taken;
    // Two passes: begin and end ticks claim space first, so a round address never pushes out a
    // segment's bounds.
    for (const bool ends : {true, false}) {
        for (const MapTick& t : ticks) {
            if ((t.anchor != 0) != ends) continue;
            const double width = HexDigits(t.address) * TickCharWidth;
            // The label's left edge by anchor: starting at the tick, ending at it, or centred on
            // it.
            const double left = t.anchor > 0 ? t.x : t.anchor < 0 ? t.x - width : t.x - width / 2;
            const bool free = std::none_of(taken.begin(), taken.end(), [&](const auto& other) {
                // Labels must keep 4 px apart; a label that would come closer to one already taken
                // is dropped with its tick.
                return left < other.second + 4 && left + width + 4 > other.first;
            });
            if (!free) continue;
            shown.push_back(t);
            taken.push_back({left, left + width});
        }
    }
    // Back into page order; ticks at the same x keep the order of the passes.
    std::stable_sort(shown.begin(), shown.end(),
                     [](const MapTick& a, const MapTick& b) { return a.x < b.x; });
    return shown;
}

// One text for conflicts near each other: "overlap: 7 code / 0–6 data, 0–19 header; past 1 MiB".
std::string ConflictText(RegionKind kind, const std::vector<const MapConflict*>& group) {
    std::vector<int> own;
    bool outside = false;
    std::array<std::vector<int>, 4> under;
    for (const MapConflict* c : group) {
        own.push_back(c->slot);
        outside = outside || c->outside;
        // A conflict past 1 MiB has no region under it; overlaps are gathered by the value of the
        // kind they land on.
        if (!c->outside) under[static_cast<std::size_t>(c->underKind)].push_back(c->underSlot);
    }
    std::vector<int> slots = own;
    std::sort(slots.begin(), slots.end());
    // One slot can overlap several regions, so its number is listed once.
    slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
    std::string text = SlotList(slots) + " " + std::string(RegionKindName(kind));
    std::string others;
    for (std::size_t k = 0; k < under.size(); ++k) {
        if (under[k].empty()) continue;
        std::sort(under[k].begin(), under[k].end());
        under[k].erase(std::unique(under[k].begin(), under[k].end()), under[k].end());
        others += (others.empty() ? "" : ", ") + SlotList(under[k]) + " " +
                  std::string(RegionKindName(static_cast<RegionKind>(k)));
    }
    // Without any overlap every conflict of the group is past the memory's end, and only that is
    // told.
    if (others.empty()) return "past 1 MiB: " + text;
    return "overlap: " + text + " / " + others + (outside ? "; past 1 MiB" : "");
}

// Callouts take the lowest row above the band where they meet no other.
class CalloutRows {
public:
    // First fit: the lowest row whose taken intervals all miss [left, right]; a new row is free,
    // so the loop ends.
    int Place(double left, double right) {
        for (std::size_t r = 0;; ++r) {
            if (r == rows_.size()) rows_.emplace_back();
            const bool free = std::none_of(rows_[r].begin(), rows_[r].end(), [&](const auto& taken) {
                // Strict comparisons let two callouts that only touch share a row.
                return left < taken.second && right > taken.first;
            });
            if (free) {
                rows_[r].push_back({left, right});
                return static_cast<int>(r);
            }
        }
    }
    int Count() const { return static_cast<int>(rows_.size()); }

private:
    std::vector<std::vector<std::pair<double, double>>> rows_;
};

MapBandLayout LayOutBand(const MemoryMap& map, const MapBand& band, double top) {
    MapBandLayout b;
    b.band = &band;
    // Pieces start at y 0: the strip's top depends on how many callout rows are needed, known only
    // once every callout is placed.
    b.pieces = PlacePieces(band, 0);
    CalloutRows rows;
    std::vector<int> rowOf;
    const auto callout = [&](double centre, const std::string& text, bool conflict) {
        const double width = TextWidth(text, CalloutCharWidth);
        // The text is kept on the axis, while lineX keeps the true centre so the leading line
        // still points at the box.
        const double x = std::clamp(centre, AxisLeft + width / 2, AxisRight - width / 2);
        // Callouts keep 5 px of space on each side from their neighbours in a row.
        rowOf.push_back(rows.Place(x - width / 2 - 5, x + width / 2 + 5));
        b.callouts.push_back({x, 0, centre, text, conflict});
    };
    for (const MapBox& box : band.boxes) {
        const double x0 = XOf(band, b.pieces, box.begin), x1 = XOf(band, b.pieces, box.end);
        const std::string label = BoxLabel(map, box);
        b.boxes.push_back({x0, 0, x1 - x0, StripHeight});
        // A label needs 4 px of margin on each side; the slot number alone needs 2.
        b.labelInside.push_back(x1 - x0 >= TextWidth(label, LabelCharWidth) + 8);
        b.numberInside.push_back(x1 - x0 >= TextWidth(std::to_string(box.Slot()), LabelCharWidth) + 4);
        if (!b.labelInside.back()) callout((x0 + x1) / 2, label, false);
    }
    for (const MapConflict& c : band.conflicts) {
        const double x0 = XOf(band, b.pieces, c.begin), x1 = XOf(band, b.pieces, c.end);
        // At least 1 px, so an overlap of a few bytes still shows.
        b.conflicts.push_back({x0, 0, std::max(x1 - x0, 1.0), StripHeight});
    }
    // Conflicts close to each other on the page share one callout.
    std::vector<std::size_t> order(band.conflicts.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&b](std::size_t i, std::size_t j) { return b.conflicts[i].x < b.conflicts[j].x; });
    for (std::size_t i = 0; i < order.size();) {
        std::vector<const MapConflict*> group;
        const double left = b.conflicts[order[i]].x;
        double right = left;
        // A conflict joins the group while its left edge lies within 150 px of the group's right
        // edge so far: conflicts at x 200, 320 and 500 (each 10 px wide) group as 200 and 320,
        // then 500 alone.
        for (; i < order.size() && b.conflicts[order[i]].x <= right + ConflictGroupDistance; ++i) {
            group.push_back(&band.conflicts[order[i]]);
            right = std::max(right, b.conflicts[order[i]].x + b.conflicts[order[i]].width);
        }
        callout((left + right) / 2, ConflictText(band.kind, group), true);
    }
    // Now that the rows are known, everything moves down below them.
    const double stripTop = top + rows.Count() * CalloutRowHeight + (rows.Count() ? 6 : 0);
    for (std::size_t i = 0; i < b.callouts.size(); ++i)
        b.callouts[i].y = stripTop - 6 - rowOf[i] * CalloutRowHeight;
    for (auto* rects : {&b.pieces, &b.boxes, &b.conflicts}) {
        for (MapRect& r : *rects)
            r.y = stripTop;
    }
    b.strip = {AxisLeft, stripTop, AxisRight - AxisLeft, StripHeight};
    // The band's name is set level with the top of its strip.
    b.labelY = stripTop + 13;
    // Ticks are placed after the pieces have moved, so they carry the final geometry.
    b.ticks = PlaceTicks(band, b.pieces);
    return b;
}

std::vector<MapLegendEntry> LegendEntries(const MemoryMap& map) {
    using Swatch = MapLegendEntry::Swatch;
    std::vector<MapLegendEntry> entries;
    std::vector<int> empty;
    bool conflict = false;
    // Slots with a program come first, in slot order, each with its name or "-".
    for (int k = 0; k < SlotCount; ++k) {
        const MapSlot& slot = map.slots[k];
        if (slot.valid) {
            entries.push_back(
                {Swatch::Slot, k, std::to_string(k) + " " + (slot.name.empty() ? "-" : slot.name)});
        }
    }
    for (const MapBand& band : map.bands) {
        conflict = conflict || !band.conflicts.empty();
        for (const MapBox& box : band.boxes) {
            for (int k : box.slots) {
                // Every empty slot whose header some box writes is listed under one swatch.
                if (!map.slots[k].valid) empty.push_back(k);
            }
        }
    }
    if (!empty.empty())
        entries.push_back({Swatch::EmptyHeader, -1, "empty slots, header only: " + SlotList(empty)});
    if (conflict) entries.push_back({Swatch::Conflict, -1, "written twice, or past 1 MiB"});
    // "nothing written" always closes the legend, whatever the map holds.
    entries.push_back({Swatch::Unused, -1, "nothing written"});
    return entries;
}

}  // namespace

MapLayout LayOutMap(const MemoryMap& map) {
    MapLayout layout;
    layout.width = PageWidth;
    layout.axisLeft = AxisLeft;
    layout.axisRight = AxisRight;
    double y = FirstBandTop;
    for (const MapBand& band : map.bands) {
        if (band.boxes.empty()) continue;
        layout.bands.push_back(LayOutBand(map, band, y));
        // The next band starts below this strip, its tick space and a 16 px gap; bands without
        // boxes take no room.
        y = layout.bands.back().strip.y + StripHeight + TickSpace + BandGap;
    }
    layout.legendY = y + 6;
    layout.legend = LegendEntries(map);
    // The legend's text lines come first (see the writer), then the slots in columns, then the other
    // swatches, whose texts are longer, two to a row.
    const double gridTop = layout.legendY + 40;
    // Four columns of (1000 − 48) / 4 = 238 px between 24 px margins.
    const double columnWidth = (PageWidth - 2 * 24) / LegendColumns;
    double row = 0;
    int column = 0;
    bool specials = false;
    for (MapLegendEntry& entry : layout.legend) {
        const bool slot = entry.swatch == MapLegendEntry::Swatch::Slot;
        // The first non-slot entry starts a new row unless the slots ended on a full row. With
        // five slots: row 0 holds slots 0–3, row 1 slot 4, row 2 the empty headers and the
        // conflict swatch, row 3 "nothing written".
        if (!slot && !specials && column > 0) {
            column = 0;
            ++row;
        }
        specials = specials || !slot;
        // These swatches have longer texts and take two columns each.
        const int columns = slot ? 1 : 2;
        if (column + columns > LegendColumns) {
            column = 0;
            ++row;
        }
        entry.x = 24 + columnWidth * column;
        entry.y = gridTop + LegendRowHeight * row;
        column += columns;
    }
    // Room for the last row of the legend and a 10 px margin, rounded up to whole pixels.
    layout.height = std::ceil(gridTop + LegendRowHeight * (row + 1) + 10);
    return layout;
}

std::string SlotList(const std::vector<int>& slots) {
    std::vector<int> sorted = slots;
    std::sort(sorted.begin(), sorted.end());
    std::string text;
    // Runs of consecutive numbers collapse into one range: {7, 3, 5, 6} sorts to 3, 5, 6, 7 and
    // reads "3, 5–7".
    for (std::size_t i = 0; i < sorted.size();) {
        std::size_t j = i;
        while (j + 1 < sorted.size() && sorted[j + 1] == sorted[j] + 1)
            ++j;
        if (!text.empty()) text += ", ";
        text += std::to_string(sorted[i]);
        if (j > i) text += "\u2013" + std::to_string(sorted[j]);
        i = j + 1;
    }
    return text;
}

std::string BoxLabel(const MemoryMap& map, const MapBox& box) {
    const MapSlot& last = map.slots[box.Slot()];
    // Stacked empty headers read as their slot range; otherwise the box shows the last slot
    // written, with its name when there is one.
    if (!last.valid && box.slots.size() > 1) return SlotList(box.slots);
    return last.name.empty() ? std::to_string(box.Slot()) : std::to_string(box.Slot()) + " " + last.name;
}

}  // namespace zv

/*
 * Renders the layout that LayOutMap computes for a MemoryMap as one SVG text. SvgWriter computes
 * the layout once in its constructor. Document then appends to one string in paint order: header
 * and pattern definitions, title and summary, one group per laid-out band, and the legend. Later
 * elements paint over earlier ones. The helpers format numbers, addresses and attribute values
 * themselves, so the output depends only on the map and not on the locale.
 */
#include "cli/MemoryMapSvg.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <span>
#include <string_view>

#include "cli/Text.h"
#include "platform/File.h"

namespace zv {
namespace {

// Twenty colours told apart at a glance, none of them red: red marks a conflict.
constexpr std::array<std::string_view, SlotCount> SlotColours = {
    "#4363d8", "#3cb44b", "#ffe119", "#f58231", "#911eb4", "#42d4f4", "#f032e6",
    "#bfef45", "#fabed4", "#469990", "#dcbeff", "#9a6324", "#fffac8", "#aaffc3",
    "#808000", "#ffd8b1", "#000075", "#a9a9a9", "#2f4f4f", "#b8860b",
};
constexpr std::string_view ConflictColour = "#e00000";

// Black or white, whichever reads better on the colour.
std::string_view TextColourOn(std::string_view colour) {
    // Reads the two hex digits of channel i from a "#rrggbb" string: i = 0, 1 and 2 read
    // characters 1–2, 3–4 and 5–6, so the colour must have that seven-character form.
    const auto channel = [colour](int i) {
        return static_cast<double>(
            std::strtol(std::string(colour.substr(1 + 2 * i, 2)).c_str(), nullptr, 16));
    };
    // Weighted brightness in 0–255. For example, a grey with every channel at 128 gives 128, which
    // is below 140, so its text is white.
    const double luminance = 0.299 * channel(0) + 0.587 * channel(1) + 0.114 * channel(2);
    return luminance < 140 ? "#ffffff" : "#000000";
}

// A coordinate to a tenth of a pixel, written without the locale's help.
std::string Num(double value) {
    // Rounds to tenths first and formats the integers, so no locale decimal separator can appear.
    // For example, -2.36 gives llround(-23.6) = -24, then "-2" and ".4", so "-2.4". 3.0 gives "3"
    // with no fraction, and -0.04 rounds to 0 and gives "0" with no sign.
    const long long tenths = std::llround(value * 10);
    const long long whole = (tenths < 0 ? -tenths : tenths);
    std::string text = (tenths < 0 ? "-" : "") + std::to_string(whole / 10);
    if (whole % 10 != 0) text += "." + std::to_string(whole % 10);
    return text;
}

// At least five upper-case digits, without "0x".
std::string Hex(std::uint64_t value) {
    // HexText gets the value as signed with a minimum of five digits; the first two characters of
    // its result, the "0x", are cut off.
    return HexText(static_cast<std::int64_t>(value), 5).substr(2);
}

// Replaces the five characters XML treats as special in text and quoted attributes. Every other
// byte is copied unchanged, including the UTF-8 bytes of the en dash.
std::string Escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string RectAttributes(const MapRect& r) {
    return "x=\"" + Num(r.x) + "\" y=\"" + Num(r.y) + "\" width=\"" + Num(r.width) + "\" height=\"" +
           Num(r.height) + "\"";
}

// Header bands are named "headers" in the left column, but data-band attributes still use
// RegionKindName.
std::string_view BandName(RegionKind kind) {
    return kind == RegionKind::Header ? "headers" : RegionKindName(kind);
}

// Space-separated slot numbers for data-slots: {4, 5, 9} gives "4 5 9", and an empty list gives an
// empty attribute.
std::string SlotsAttribute(const std::vector<int>& slots) {
    std::string text;
    for (int k : slots)
        text += (text.empty() ? "" : " ") + std::to_string(k);
    return text;
}

// Holds the map by reference, so the map must outlive the writer.
class SvgWriter {
public:
    explicit SvgWriter(const MemoryMap& map) : map_(map), layout_(LayOutMap(map)) {}

    // Builds the text in out_ and moves it out at the end, so a writer yields one document;
    // MemoryMapSvg makes a new writer per call.
    std::string Document() {
        const std::string w = Num(layout_.width), h = Num(layout_.height);
        out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        out_ += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h +
                "\" viewBox=\"0 0 " + w + " " + h +
                "\" font-family=\"DejaVu Sans, Verdana, Arial, sans-serif\">\n";
        out_ += "<title>The package in the Dorvat's memory</title>\n";
        // The hatch is defined before any box refers to it as url(#empty-header). It is a 6-pixel
        // tile with a 2-pixel grey stripe, turned 45 degrees.
        out_ +=
            "<defs><pattern id=\"empty-header\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\" "
            "patternTransform=\"rotate(45)\"><rect width=\"6\" height=\"6\" fill=\"#ffffff\"/>"
            "<rect width=\"2\" height=\"6\" fill=\"#b0b0b0\"/></pattern></defs>\n";
        out_ += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
        Text(24, 30, "The package in the Dorvat's memory", "font-size=\"17\" font-weight=\"bold\"");
        Text(24, 50, SummaryText(), "font-size=\"11\" fill=\"#444444\"");
        for (const MapBandLayout& band : layout_.bands)
            Band(band);
        Legend();
        out_ += "</svg>\n";
        return std::move(out_);
    }

private:
    // Counts valid slots over the whole map and conflicts over every band of the map. The red
    // sentence is added only when at least one conflict exists.
    std::string SummaryText() const {
        int valid = 0;
        for (const MapSlot& slot : map_.slots)
            valid += slot.valid ? 1 : 0;
        std::size_t conflicts = 0;
        for (const MapBand& band : map_.bands)
            conflicts += band.conflicts.size();
        std::string text = std::to_string(valid) + (valid == 1 ? " slot holds" : " slots hold") +
                           " a program; every slot's header is written.";
        if (conflicts != 0) text += " In red: bytes written twice, or past the 1 MiB the Dorvat has.";
        return text;
    }

    void Text(double x, double y, std::string_view text, std::string_view attributes) {
        out_ += "<text x=\"" + Num(x) + "\" y=\"" + Num(y) + "\" " + std::string(attributes) + ">" +
                Escaped(text) + "</text>\n";
    }

    // Each band goes into its own <g>, and its three left-column lines sit at labelY and 14 and 27
    // pixels below it. The span shows end - 1 because ends are exclusive, as the sizes end - begin
    // show. Segments come first, then boxes, conflicts, callouts and ticks, so conflicts paint
    // over the boxes they overlap.
    void Band(const MapBandLayout& b) {
        const MapBand& band = *b.band;
        const std::string name(BandName(band.kind));
        out_ += "<g data-band=\"" + std::string(RegionKindName(band.kind)) + "\">\n";
        Text(24, b.labelY, name, "font-size=\"13\" font-weight=\"bold\"");
        Text(24, b.labelY + 14, std::to_string(band.PercentUsed()) + " % used", "font-size=\"11\"");
        Text(24, b.labelY + 27, Hex(band.begin) + "\u2013" + Hex(band.end - 1),
             "font-size=\"10\" fill=\"#555555\"");
        Segments(b);
        for (std::size_t i = 0; i < band.boxes.size(); ++i)
            Box(b, i);
        // b.conflicts is indexed in step with band.conflicts, so the layout must give one
        // rectangle per conflict in the same order.
        for (std::size_t i = 0; i < band.conflicts.size(); ++i)
            Conflict(band.conflicts[i], b.conflicts[i]);
        for (const MapCallout& c : b.callouts) {
            // The leading line runs from the strip's top edge at lineX to 3 pixels below the
            // callout's baseline, at the text's centre.
            out_ += "<line x1=\"" + Num(c.lineX) + "\" y1=\"" + Num(b.strip.y) + "\" x2=\"" + Num(c.x) +
                    "\" y2=\"" + Num(c.y + 3) + "\" stroke=\"" + (c.conflict ? "#b00000" : "#777777") +
                    "\" stroke-width=\"0.8\"/>\n";
            Text(c.x, c.y, c.text,
                 std::string("font-size=\"11\" text-anchor=\"middle\" fill=\"") +
                     (c.conflict ? "#c00000" : "#222222") + "\"");
        }
        Ticks(b);
        out_ += "</g>\n";
    }

    // pieces[i] is paired with band.segments[i], so the layout must give one piece per segment. A
    // break is drawn in the gap after every piece but the last.
    void Segments(const MapBandLayout& b) {
        const MapBand& band = *b.band;
        for (std::size_t i = 0; i < b.pieces.size(); ++i) {
            out_ += "<rect data-band=\"" + std::string(RegionKindName(band.kind)) + "\" data-begin=\"0x" +
                    Hex(band.segments[i].begin) + "\" data-end=\"0x" + Hex(band.segments[i].end) + "\" " +
                    RectAttributes(b.pieces[i]) + " fill=\"#ffffff\" stroke=\"#888888\"/>\n";
            if (i + 1 == b.pieces.size()) continue;
            // The break: two slashes where addresses are left out.
            const double mid = (b.pieces[i].x + b.pieces[i].width + b.pieces[i + 1].x) / 2;
            // The slashes stay 8 pixels inside the strip's top and bottom edges. For example, if
            // piece i ends at x = 200 and the next starts at 212, mid is 206. The slashes then run
            // from 199 to 205 and from 207 to 213, each from bottom left to top right.
            const double top = b.strip.y + 8, bottom = b.strip.y + b.strip.height - 8;
            out_ += "<path d=\"M" + Num(mid - 7) + " " + Num(bottom) + " L" + Num(mid - 1) + " " + Num(top) +
                    " M" + Num(mid + 1) + " " + Num(bottom) + " L" + Num(mid + 7) + " " + Num(top) +
                    "\" stroke=\"#666666\" stroke-width=\"1.5\" fill=\"none\"/>\n";
        }
    }

    // The tooltip: what the box holds, and which empty slots' headers were written there before.
    std::string BoxTitle(const MapBox& box, const std::string& label) const {
        std::string title = label + ": " + std::string(RegionKindName(box.kind)) + " " + Hex(box.begin) +
                            "\u2013" + Hex(box.end - 1) + ", " + std::to_string(box.end - box.begin) +
                            " bytes";
        // Only a box of a valid slot that stacks several slots gets this note. It lists every
        // entry of box.slots except the last, and it says "slots" when more than one is listed.
        if (box.slots.size() > 1 && map_.slots[box.Slot()].valid) {
            title += "; written before it: the header of empty slot" +
                     std::string(box.slots.size() > 2 ? "s " : " ") +
                     SlotList({box.slots.begin(), box.slots.end() - 1});
        }
        return title;
    }

    void Box(const MapBandLayout& b, std::size_t i) {
        const MapBox& box = b.band->boxes[i];
        const MapRect& r = b.boxes[i];
        // The slot decides fill and outline: a valid slot gets its palette colour with a white
        // outline, and an empty one gets the hatch with a grey outline.
        const bool valid = map_.slots[box.Slot()].valid;
        const std::string_view colour = SlotColours[box.Slot()];
        const std::string label = BoxLabel(map_, box);
        const std::string region(RegionKindName(box.kind));
        out_ += "<rect data-slot=\"" + std::to_string(box.Slot()) + "\" data-slots=\"" +
                SlotsAttribute(box.slots) + "\" data-region=\"" + region + "\" data-address=\"0x" +
                Hex(box.begin) + "\" data-size=\"" + std::to_string(box.end - box.begin) + "\" " +
                RectAttributes(r) + " fill=\"" + (valid ? std::string(colour) : "url(#empty-header)") +
                "\" stroke=\"" + (valid ? "#ffffff" : "#808080") + "\" stroke-width=\"1\"><title>" +
                Escaped(BoxTitle(box, label)) + "</title></rect>\n";
        // The layout decides what fits: the whole label, else only the slot number, else nothing
        // inside the box.
        const std::string inside = b.labelInside[i]    ? label
                                   : b.numberInside[i] ? std::to_string(box.Slot())
                                                       : "";
        if (inside.empty()) return;
        // Centred horizontally, with the baseline 4 pixels below the box's middle for the 12-pixel
        // text. Text on the hatch is black; on a colour, TextColourOn picks black or white.
        Text(r.x + r.width / 2, r.y + r.height / 2 + 4, inside,
             "font-size=\"12\" text-anchor=\"middle\" fill=\"" +
                 std::string(valid ? TextColourOn(colour) : "#000000") + "\"");
    }

    void Conflict(const MapConflict& c, const MapRect& r) {
        out_ += "<rect data-conflict=\"" + std::string(c.outside ? "outside" : "overlap") +
                "\" data-slot=\"" + std::to_string(c.slot) + "\" data-address=\"0x" + Hex(c.begin) +
                "\" data-size=\"" + std::to_string(c.end - c.begin) + "\" " + RectAttributes(r) + " fill=\"" +
                std::string(ConflictColour) + "\" stroke=\"#7a0000\" stroke-width=\"1\"/>\n";
    }

    void Ticks(const MapBandLayout& b) {
        // Ticks hang from the strip's bottom edge as 5-pixel lines, with the address in monospace
        // 16 pixels down. An anchor below 0 maps to "end", above 0 to "start", and 0 to "middle".
        const double y = b.strip.y + b.strip.height;
        for (const MapTick& t : b.ticks) {
            out_ += "<line x1=\"" + Num(t.x) + "\" y1=\"" + Num(y) + "\" x2=\"" + Num(t.x) + "\" y2=\"" +
                    Num(y + 5) + "\" stroke=\"#666666\"/>\n";
            const std::string_view anchor = t.anchor < 0 ? "end" : t.anchor > 0 ? "start" : "middle";
            Text(t.x, y + 16, Hex(t.address),
                 "font-size=\"10\" font-family=\"DejaVu Sans Mono, monospace\" text-anchor=\"" +
                     std::string(anchor) + "\" fill=\"#333333\"");
        }
    }

    void Legend() {
        // Three fixed lines start at legendY, 15 pixels apart. The entries after them use their
        // own x and y from the layout.
        const double y = layout_.legendY;
        Text(24, y,
             "Addresses in hexadecimal, as the upload writes them: it adds HighSlotBase (1C000) to every "
             "data, configuration",
             "font-size=\"11\" fill=\"#333333\"");
        Text(24, y + 15,
             "and header address, and to the code address of slots 16\u201319. Each band has its own scale; "
             "a break (//) leaves",
             "font-size=\"11\" fill=\"#333333\"");
        Text(24, y + 30,
             "out addresses that nothing is written to. \u201cUsed\u201d: the part of the band's span, from "
             "its first to its last byte, that is written.",
             "font-size=\"11\" fill=\"#333333\"");
        for (const MapLegendEntry& e : layout_.legend) {
            // The default is a white fill with a grey outline, which the Unused swatch keeps.
            std::string fill = "#ffffff", stroke = "#888888";
            switch (e.swatch) {
                case MapLegendEntry::Swatch::Slot:
                    fill = std::string(SlotColours[e.slot]);
                    stroke = "#ffffff";
                    break;
                case MapLegendEntry::Swatch::EmptyHeader:
                    fill = "url(#empty-header)";
                    stroke = "#808080";
                    break;
                case MapLegendEntry::Swatch::Conflict:
                    fill = std::string(ConflictColour);
                    stroke = "#7a0000";
                    break;
                case MapLegendEntry::Swatch::Unused:
                    break;
            }
            // Each swatch is 14 by 14 pixels at the entry's corner; its text starts 20 pixels to
            // the right, with the baseline 11 pixels down.
            out_ += "<rect " + RectAttributes({e.x, e.y, 14, 14}) + " fill=\"" + fill + "\" stroke=\"" +
                    stroke + "\"/>\n";
            Text(e.x + 20, e.y + 11, e.text, "font-size=\"11\"");
        }
    }

    const MemoryMap& map_;
    MapLayout layout_;
    std::string out_;
};

}  // namespace

std::string MemoryMapSvg(const MemoryMap& map) {
    return SvgWriter(map).Document();
}

std::string WriteMemoryMap(const MemoryMap& map, const std::filesystem::path& file) {
    const std::string svg = MemoryMapSvg(map);
    ReplacementFile out;
    // Stops at the first step that fails, so Commit runs only after the whole text is written.
    if (!out.Open(file) || !out.Write(std::as_bytes(std::span(svg.data(), svg.size()))) || !out.Commit()) {
        // Prefers the file's own message; without one, it names the file in UTF-8. An empty return
        // means success.
        return out.Error().empty() ? Utf8Of(file) + ": could not be written" : out.Error();
    }
    return {};
}

}  // namespace zv

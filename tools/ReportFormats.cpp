// The report as text for people, CSV for spreadsheets and JSON for programs.
#include "tools/JsonText.h"
#include "tools/Report.h"

#include <cstdio>
#include <string_view>

using namespace std::chrono;

namespace {

const char* EndWord(TOutage::TEnd how)
{
    switch (how) {
    case TOutage::TEnd::Restored: return "restored";
    case TOutage::TEnd::Stopped: return "stopped";
    case TOutage::TEnd::Restarted: return "restarted";
    case TOutage::TEnd::Open: return "open";
    }
    return "";
}

const char* EndText(TOutage::TEnd how)
{
    switch (how) {
    case TOutage::TEnd::Restored: return "restored";
    case TOutage::TEnd::Stopped: return "monitoring stopped";
    case TOutage::TEnd::Restarted: return "program restarted";
    case TOutage::TEnd::Open: return "still down";
    }
    return "";
}

std::string PercentText(double percent)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", FlooredPercent(percent));
    return text;
}

size_t DisplayWidth(std::string_view utf8)
{
    size_t width = 0;
    for (const char c : utf8) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return width;
}

// Columns padded to their widest cell; numbers are right-aligned.
class TTable {
public:
    TTable(std::vector<std::string> header, std::string_view rightAligned)
        : FRight(rightAligned), FRows{std::move(header)}
    {
    }
    void Add(std::vector<std::string> row) { FRows.push_back(std::move(row)); }

    void AppendTo(std::string& out) const
    {
        std::vector<size_t> widths(FRows[0].size());
        for (const auto& row : FRows)
            for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], DisplayWidth(row[i]));
        for (const auto& row : FRows) {
            std::string line;
            for (size_t i = 0; i < row.size(); ++i) {
                const std::string padding(widths[i] - DisplayWidth(row[i]), ' ');
                if (i > 0) line += "  ";
                line += FRight[i] == 'r' ? padding + row[i] : row[i] + padding;
            }
            line.erase(line.find_last_not_of(' ') + 1);
            out += line + "\n";
        }
    }

private:
    std::string FRight; // 'r' or 'l' for each column
    std::vector<std::vector<std::string>> FRows;
};

std::string CsvField(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// One JSON object on one line, its members in the order they are added.
class TJsonObject {
public:
    TJsonObject& Text(std::string_view key, std::string_view value) { return Json(key, JsonString(value)); }
    TJsonObject& Number(std::string_view key, int64_t value) { return Json(key, std::to_string(value)); }
    // value: already JSON (a number's text, null).
    TJsonObject& Json(std::string_view key, std::string_view value)
    {
        FText += FText.size() > 1 ? ", " : "";
        FText += JsonString(key);
        FText += ": ";
        FText += value;
        return *this;
    }
    std::string Done() { return std::move(FText) + "}"; }

private:
    std::string FText = "{";
};

bool ByMonth(const TReport& r)
{
    return r.Period == TAvailability::TPeriod::Month;
}

} // namespace

std::string ReportText(const TReport& r)
{
    std::string out = "Journal " + r.Journal + "\n";
    out += r.Monitored.empty() ? "Nothing was monitored in the period.\n"
                               : "Monitored from " + r.TimeText(r.From) + " to " + r.TimeText(r.To) + "\n";

    out += "\nOutages\n";
    TTable outages({"Name", "Start", "End", "Duration", "Ended"}, "lllrl");
    for (const TOutage& o : r.Outages)
        outages.Add({o.Name, r.TimeText(o.Start), o.How == TOutage::TEnd::Open ? "-" : r.TimeText(o.End),
                     DurationText(o.End - o.Start), EndText(o.How)});
    if (r.Outages.empty()) out += "none\n";
    else outages.AppendTo(out);

    out += ByMonth(r) ? "\nDown time and availability, " + r.PeriodNote() + "\n" : "\nDown time and availability\n";
    TTable days({ByMonth(r) ? "Month" : "Day", "Name", "Monitored", "Down", "Available"}, "llrrr");
    for (const TDownTime& d : r.Days)
        days.Add({ByMonth(r) ? MonthText(d.Day) : DayText(d.Day), d.Name, DurationText(d.Monitored),
                  DurationText(d.Down), PercentText(d.Availability()) + " %"});
    for (const TDownTime& t : r.Totals)
        days.Add({"Total", t.Name, DurationText(t.Monitored), DurationText(t.Down),
                  PercentText(t.Availability()) + " %"});
    if (r.Days.empty()) out += "none\n";
    else days.AppendTo(out);

    out += "\nResponse-time statistics, ms\n";
    TTable statistics({"Period end", "Name", "Minutes", "Minimum", "Maximum", "Average"}, "llrrrr");
    for (const TStatisticsPeriod& s : r.Statistics)
        statistics.Add({r.TimeText(s.Time), s.Name, std::to_string(s.Minutes), std::to_string(s.Minimum),
                        std::to_string(s.Maximum), std::to_string(s.Average)});
    if (r.Statistics.empty()) out += "none\n";
    else statistics.AppendTo(out);
    return out;
}

std::string ReportCsv(const TReport& r)
{
    std::string out = "record,name,start,end,down_s,ended,monitored_s,availability_percent,minutes,minimum_ms,"
                      "maximum_ms,average_ms\r\n";
    const auto line = [&out](std::initializer_list<std::string> fields) {
        bool first = true;
        for (const std::string& field : fields) {
            if (!first) out += ',';
            out += CsvField(field);
            first = false;
        }
        out += "\r\n";
    };
    if (ByMonth(r)) line({"note", r.PeriodNote(), "", "", "", "", "", "", "", "", "", ""});
    for (const TOutage& o : r.Outages)
        line({"outage", o.Name, r.TimeText(o.Start), o.How == TOutage::TEnd::Open ? "" : r.TimeText(o.End),
              std::to_string((o.End - o.Start).count()), EndWord(o.How), "", "", "", "", "", ""});
    for (const TDownTime& d : r.Days) {
        const local_days end = ByMonth(r) ? local_days{year_month_day{d.Day} + months{1}} : d.Day + days{1};
        line({ByMonth(r) ? "month" : "day", d.Name, DayText(d.Day), DayText(end), std::to_string(d.Down.count()), "",
              std::to_string(d.Monitored.count()), PercentText(d.Availability()), "", "", "", ""});
    }
    for (const TDownTime& t : r.Totals)
        line({"total", t.Name, r.TimeText(r.From), r.TimeText(r.To), std::to_string(t.Down.count()), "",
              std::to_string(t.Monitored.count()), PercentText(t.Availability()), "", "", "", ""});
    for (const TStatisticsPeriod& s : r.Statistics)
        line({"statistics", s.Name, r.TimeText(s.From), r.TimeText(s.Time), "", "", "", "", std::to_string(s.Minutes),
              std::to_string(s.Minimum), std::to_string(s.Maximum), std::to_string(s.Average)});
    return out;
}

std::string ReportJson(const TReport& r)
{
    std::string out = "{\n  \"journal\": " + JsonString(r.Journal) + ",\n";
    if (r.Monitored.empty()) {
        out += "  \"from\": null,\n  \"to\": null,\n";
    } else {
        out += "  \"from\": " + JsonString(r.TimeText(r.From)) + ",\n";
        out += "  \"to\": " + JsonString(r.TimeText(r.To)) + ",\n";
    }
    out += "  \"skipped_lines\": " + std::to_string(r.SkippedLines) + ",\n";
    if (ByMonth(r)) out += "  \"note\": " + JsonString(r.PeriodNote()) + ",\n";

    // Each section an array with one object a line.
    const auto section = [&out](const char* name, const std::vector<std::string>& objects, bool last) {
        out += "  ";
        out += JsonString(name);
        out += ": [";
        for (size_t i = 0; i < objects.size(); ++i) {
            out += i ? ",\n    " : "\n    ";
            out += objects[i];
        }
        out += objects.empty() ? "]" : "\n  ]";
        out += last ? "\n" : ",\n";
    };
    std::vector<std::string> objects;
    for (const TOutage& o : r.Outages) {
        TJsonObject object;
        object.Text("name", o.Name).Text("start", r.TimeText(o.Start));
        if (o.How == TOutage::TEnd::Open) object.Json("end", "null");
        else object.Text("end", r.TimeText(o.End));
        objects.push_back(object.Number("duration_s", (o.End - o.Start).count()).Text("ended", EndWord(o.How)).Done());
    }
    section("outages", objects, false);
    objects.clear();
    for (const TDownTime& d : r.Days)
        objects.push_back(TJsonObject()
                              .Text(ByMonth(r) ? "month" : "day", ByMonth(r) ? MonthText(d.Day) : DayText(d.Day))
                              .Text("name", d.Name)
                              .Number("monitored_s", d.Monitored.count())
                              .Number("down_s", d.Down.count())
                              .Json("availability_percent", PercentText(d.Availability()))
                              .Done());
    section(ByMonth(r) ? "months" : "days", objects, false);
    objects.clear();
    for (const TDownTime& t : r.Totals)
        objects.push_back(TJsonObject()
                              .Text("name", t.Name)
                              .Number("monitored_s", t.Monitored.count())
                              .Number("down_s", t.Down.count())
                              .Json("availability_percent", PercentText(t.Availability()))
                              .Done());
    section("totals", objects, false);
    objects.clear();
    for (const TStatisticsPeriod& s : r.Statistics)
        objects.push_back(TJsonObject()
                              .Text("name", s.Name)
                              .Text("start", r.TimeText(s.From))
                              .Text("end", r.TimeText(s.Time))
                              .Number("minutes", s.Minutes)
                              .Number("minimum_ms", s.Minimum)
                              .Number("maximum_ms", s.Maximum)
                              .Number("average_ms", s.Average)
                              .Done());
    section("statistics", objects, true);
    return out + "}\n";
}

#include "tools/QualityLine.h"

#include "tools/JsonText.h"

#include <cstdio>

namespace {

const char* ClassOf(const std::optional<TQualityAnswer>& answer)
{
    switch (answer ? answer->Quality : 0) {
    case -1: return "down";
    case 1: return "good";
    case 2: return "medium";
    case 3: return "bad";
    default: return "unknown";
    }
}

// Waybar's custom module: the time as the window's caption shows it, the
// class for the style sheet, and a percentage that picks one of four icons
// (down, bad, medium, good).
std::string WaybarLine(const std::optional<TQualityAnswer>& answer, const std::string& asked)
{
    const int32_t quality = answer ? answer->Quality : 0;
    const int32_t time = answer ? answer->Time : -1;
    const std::string ms = std::to_string(time) + " мс";
    std::string text, tooltip;
    int percentage = 0;
    if (!answer) {
        text = "?";
        tooltip = "Tethermon не отвечает";
    } else if (quality < -1 || quality == 0 || quality > 3) {
        text = "?";
        tooltip = "связь ещё не проверялась";
    } else if (quality == -1) {
        text = "нет связи";
        tooltip = "канал недоступен";
    } else {
        static const char* const words[] = {"связь хорошая", "связь средняя", "связь плохая"};
        static const int percentages[] = {100, 67, 33};
        const int index = quality - 1;
        text = time >= 0 ? ms : "нет ответа";
        tooltip = std::string(words[index]) +
                  (time >= 0 ? ", время отклика " + ms : ", последний запрос без ответа");
        percentage = percentages[index];
    }
    return "{\"text\": " + JsonString(text) + ", \"tooltip\": " + JsonString(asked + ": " + tooltip) +
           ", \"class\": \"" + ClassOf(answer) + "\", \"percentage\": " + std::to_string(percentage) + "}";
}

} // namespace

std::string QualityLine(TQualityFormat format, const std::optional<TQualityAnswer>& answer,
                        const std::string& asked)
{
    switch (format) {
    case TQualityFormat::Text:
        // No answer reads as an unknown quality without a time.
        return answer ? std::to_string(answer->Quality) + " " + std::to_string(answer->Time) : "0 -1";
    case TQualityFormat::Json:
        if (!answer) return "{\"quality\": null, \"time\": null, \"class\": \"unknown\"}";
        return "{\"quality\": " + std::to_string(answer->Quality) + ", \"time\": " + std::to_string(answer->Time) +
               ", \"class\": \"" + ClassOf(answer) + "\"}";
    case TQualityFormat::Waybar: return WaybarLine(answer, asked);
    }
    return {};
}

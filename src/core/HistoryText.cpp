#include "HistoryText.h"

namespace sonarix {

std::string writeHistoryText(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) {
    text += item;
    text += "\r\n";
  }
  return text;
}

std::vector<std::string> readHistoryText(std::string_view text, std::size_t most) {
  std::vector<std::string> items;
  std::size_t start = 0;
  while (start < text.size() && items.size() < most) {
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      items.emplace_back(text.substr(start));
      break;
    }
    items.emplace_back(text.substr(start, end - start));
    start = end + 1;
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  return items;
}

}  // namespace sonarix

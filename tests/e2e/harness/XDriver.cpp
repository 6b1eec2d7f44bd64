#include "e2e/harness/XDriver.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "e2e/harness/ChildProcess.h"
#include "e2e/harness/Wait.h"

namespace sonarix::e2e {

namespace {

constexpr std::chrono::milliseconds kToolTimeout{10000};

std::vector<char32_t> decodeUtf8(const std::string& text) {
  std::vector<char32_t> result;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t value = length == 1 ? lead : lead & (0xFF >> (length + 1));
    if (i + static_cast<std::size_t>(length) > text.size())
      throw std::invalid_argument("broken UTF-8");
    for (int k = 1; k < length; ++k)
      value =
          (value << 6) | (static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]) & 0x3F);
    result.push_back(value);
    i += static_cast<std::size_t>(length);
  }
  return result;
}

// Tells whether the keyboard map that the virtual desktop sets up ("us,ru") types `c`.
bool onTheKeyboard(char32_t c) {
  return (c >= 0x20 && c < 0x7F) || c == '\n' || c == '\t' || (c >= 0x410 && c <= 0x44F) ||
         c == 0x401 || c == 0x451 || c == 0x2116;
}

std::string field(const std::string& text, const std::string& label) {
  const auto at = text.find(label);
  if (at == std::string::npos) return {};
  auto begin = at + label.size();
  while (begin < text.size() && text[begin] == ' ') ++begin;
  const auto end = text.find('\n', begin);
  return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

WindowId parseId(const std::string& text) {
  return text.empty() ? 0 : std::stoul(text, nullptr, 0);
}

}  // namespace

std::string hex(WindowId window) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "0x%lx", window);
  return buffer;
}

XDriver::XDriver(std::string display, std::filesystem::path scratch)
    : display_(std::move(display)), scratch_(std::move(scratch)) {
  environment_.set("PATH", Environment::current().get("PATH").empty()
                               ? "/usr/bin:/bin"
                               : Environment::current().get("PATH"));
  environment_.set("DISPLAY", display_);
  environment_.set("HOME", scratch_.string());
  environment_.set("LANG", "C.UTF-8");
}

std::optional<std::string> XDriver::tryRun(const std::vector<std::string>& argv) const {
  auto result = ChildProcess::run(argv, environment_, kToolTimeout);
  if (!result.succeeded()) return std::nullopt;
  return std::move(result.output);
}

std::string XDriver::run(const std::vector<std::string>& argv) const {
  auto result = ChildProcess::run(argv, environment_, kToolTimeout);
  if (!result.succeeded()) {
    std::string command;
    for (const auto& arg : argv) command += arg + ' ';
    throw std::runtime_error("failed: " + command + (result.status ? "" : "(timed out) ") +
                             result.errors);
  }
  return std::move(result.output);
}

std::vector<WindowId> XDriver::search(const std::vector<std::string>& arguments) const {
  std::vector<std::string> argv{"xdotool", "search"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // xdotool exits with 1 when it finds nothing.
  const auto result = ChildProcess::run(argv, environment_, kToolTimeout);
  std::vector<WindowId> found;
  std::istringstream lines(result.output);
  std::string line;
  while (std::getline(lines, line))
    if (!line.empty()) found.push_back(std::stoul(line));
  return found;
}

std::optional<WindowId> XDriver::waitForWindow(const std::vector<std::string>& arguments,
                                               std::chrono::milliseconds timeout) const {
  std::optional<WindowId> found;
  waitUntil(
      [&] {
        const auto windows = search(arguments);
        if (!windows.empty()) found = windows.front();
        return found.has_value();
      },
      timeout);
  return found;
}

std::vector<WindowId> XDriver::windowsOf(pid_t pid, bool viewableOnly) const {
  std::vector<std::string> arguments;
  if (viewableOnly) arguments.push_back("--onlyvisible");
  arguments.insert(arguments.end(), {"--pid", std::to_string(pid)});
  return search(arguments);
}

std::vector<WindowId> XDriver::viewableWindowsOutside(pid_t pid, WindowId except) const {
  std::vector<WindowId> outside;
  for (const WindowId window : windowsOf(pid, true)) {
    const auto chain = ancestors(window);
    if (std::find(chain.begin(), chain.end(), except) == chain.end() && window != except)
      outside.push_back(window);
  }
  return outside;
}

std::vector<WindowId> XDriver::mappedTopLevels() const {
  auto windows = search({"--onlyvisible", "--maxdepth", "1", "--name", ""});
  const auto root = info(windows.empty() ? 0 : windows.front());
  std::erase_if(windows, [&](WindowId w) { return root && (w == root->root); });
  return windows;
}

std::optional<WindowInfo> XDriver::info(WindowId window) const {
  if (window == 0) return std::nullopt;
  const auto text = tryRun({"xwininfo", "-id", hex(window), "-stats", "-children"});
  if (!text) return std::nullopt;
  WindowInfo info;
  info.id = window;
  try {
    info.root = parseId(field(*text, "Root window id:"));
    info.parent = parseId(field(*text, "Parent window id:"));
    info.geometry.left = std::stoi(field(*text, "Absolute upper-left X:"));
    info.geometry.top = std::stoi(field(*text, "Absolute upper-left Y:"));
    info.geometry.width = std::stoi(field(*text, "Width:"));
    info.geometry.height = std::stoi(field(*text, "Height:"));
  } catch (const std::logic_error&) {
    return std::nullopt;
  }
  info.viewable = field(*text, "Map State:") == "IsViewable";
  info.overrideRedirect = field(*text, "Override Redirect State:") == "yes";
  return info;
}

std::vector<WindowId> XDriver::ancestors(WindowId window) const {
  std::vector<WindowId> chain;
  auto at = info(window);
  while (at && at->parent != 0 && at->parent != at->root) {
    chain.push_back(at->parent);
    at = info(at->parent);
  }
  return chain;
}

std::optional<Rect> XDriver::outerFrame(WindowId window) const {
  const auto chain = ancestors(window);
  const auto outer = info(chain.empty() ? window : chain.back());
  if (!outer) return std::nullopt;
  return outer->geometry;
}

std::string XDriver::name(WindowId window) const {
  auto name = tryRun({"xdotool", "getwindowname", std::to_string(window)}).value_or("");
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

std::string XDriver::windowClass(WindowId window) const {
  // xprop prints WM_CLASS(STRING) = "instance", "Class".
  const auto text = tryRun({"xprop", "-id", hex(window), "WM_CLASS"}).value_or("");
  std::vector<std::string> parts;
  for (std::size_t open = text.find('"'); open != std::string::npos;
       open = text.find('"', open + 1)) {
    const auto close = text.find('"', open + 1);
    if (close == std::string::npos) break;
    parts.push_back(text.substr(open + 1, close - open - 1));
    open = close;
  }
  return parts.size() == 2 ? parts[0] + '.' + parts[1] : std::string();
}

std::string XDriver::describe(WindowId window) const {
  std::ostringstream out;
  out << hex(window) << " \"" << name(window) << "\" " << windowClass(window);
  if (const auto data = info(window))
    out << ' ' << data->geometry.width << 'x' << data->geometry.height << '+' << data->geometry.left
        << '+' << data->geometry.top << (data->overrideRedirect ? " override-redirect" : "");
  return out.str();
}

void XDriver::moveTo(WindowId window, int x, int y) const {
  // No --sync: it waits for a motion that never comes when the pointer is
  // already there; the server handles each tool's requests before the next tool's.
  run({"xdotool", "mousemove", "--window", std::to_string(window), std::to_string(x),
       std::to_string(y)});
}

void XDriver::click(WindowId window, int x, int y, int button) const {
  run({"xdotool", "mousemove", "--window", std::to_string(window), std::to_string(x),
       std::to_string(y), "click", std::to_string(button)});
}

void XDriver::drag(int fromX, int fromY, int toX, int toY) const {
  std::vector<std::string> argv{
      "xdotool", "mousemove", std::to_string(fromX), std::to_string(fromY), "mousedown", "1"};
  constexpr int kSteps = 8;
  for (int step = 1; step <= kSteps; ++step) {
    argv.insert(argv.end(), {"sleep", "0.03", "mousemove",
                             std::to_string(fromX + (toX - fromX) * step / kSteps),
                             std::to_string(fromY + (toY - fromY) * step / kSteps)});
  }
  argv.insert(argv.end(), {"sleep", "0.05", "mouseup", "1"});
  run(argv);
}

void XDriver::press(int button) const {
  run({"xdotool", "mousedown", std::to_string(button)});
}

void XDriver::release(int button) const {
  run({"xdotool", "mouseup", std::to_string(button)});
}

void XDriver::key(const std::string& chord) const {
  run({"xdotool", "key", chord});
}

void XDriver::activate(WindowId window) const {
  run({"xdotool", "windowactivate", "--sync", std::to_string(window)});
}

void XDriver::closeWithAltF4(WindowId window) const {
  activate(window);
  key("alt+F4");
}

void XDriver::destroy(WindowId window) const {
  run({"xdotool", "windowclose", hex(window)});
}

void XDriver::type(const std::string& text) {
  mapMissingCharacters(text);
  run({"xdotool", "type", "--delay", "12", "--", text});
}

void XDriver::mapMissingCharacters(const std::string& text) {
  std::vector<std::string> argv{"xmodmap"};
  for (const char32_t c : decodeUtf8(text)) {
    if (onTheKeyboard(c) || mappedCharacters_.count(c) != 0) continue;
    if (!spareKeycodesRead_) {
      // Key codes with nothing on them read "keycode  93 =".
      std::istringstream lines(run({"xmodmap", "-pke"}));
      std::string line;
      while (std::getline(lines, line)) {
        int code = 0;
        char rest[8] = {};
        if (std::sscanf(line.c_str(), "keycode %d = %7s", &code, rest) == 1)
          spareKeycodes_.push_back(code);
      }
      spareKeycodesRead_ = true;
    }
    if (spareKeycodes_.empty()) throw std::runtime_error("no spare key code left for a character");
    const int code = spareKeycodes_.back();
    spareKeycodes_.pop_back();
    char keysym[16];
    std::snprintf(keysym, sizeof keysym, "U%04X", static_cast<unsigned>(c));
    // The same symbol goes in both groups and on both levels, so that it types without modifiers.
    argv.insert(argv.end(), {"-e", "keycode " + std::to_string(code) + " = " + keysym + ' ' +
                                       keysym + ' ' + keysym + ' ' + keysym});
    mappedCharacters_[c] = code;
  }
  if (argv.size() > 1) run(argv);
}

void XDriver::screenshot(const std::filesystem::path& file, WindowId window) const {
  run({"import", "-silent", "-window", window == 0 ? std::string("root") : hex(window), "-depth",
       "8", file.string()});
}

Image XDriver::capture(WindowId window) const {
  const auto file = scratch_ / ("capture-" + std::to_string(++captures_) + ".ppm");
  screenshot(file, window);
  auto image = Image::readPpm(file);
  std::filesystem::remove(file);
  return image;
}

}  // namespace sonarix::e2e

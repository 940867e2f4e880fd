// Console capture shared by the test programs: every line the host prints while it lives.
#ifndef KVD_TEST_SUPPORT_CONSOLE_H
#define KVD_TEST_SUPPORT_CONSOLE_H

#include <zav.h>

#include <mutex>
#include <string>
#include <vector>

namespace kvdsupport {

struct ConsoleLine {
    int kind;
    void *owner;
    std::string text;
};

class ConsoleCapture {
  public:
    ConsoleCapture() { zav_console_set_hook(&ConsoleCapture::hook, this); }
    ~ConsoleCapture() { zav_console_set_hook(nullptr, nullptr); }
    ConsoleCapture(const ConsoleCapture &) = delete;
    ConsoleCapture &operator=(const ConsoleCapture &) = delete;

    std::vector<ConsoleLine> lines() {
        std::lock_guard<std::mutex> g(m_);
        return lines_;
    }
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        for (auto &l : lines()) out.push_back(l.text);
        return out;
    }
    bool any_contains(const std::string &part) {
        for (auto &l : lines())
            if (l.text.find(part) != std::string::npos) return true;
        return false;
    }
    bool saw(const std::string &part) { return any_contains(part); }
    void clear() {
        std::lock_guard<std::mutex> g(m_);
        lines_.clear();
    }

  private:
    static void hook(int kind, void *owner, const char *text, void *data) {
        auto *self = static_cast<ConsoleCapture *>(data);
        std::lock_guard<std::mutex> g(self->m_);
        self->lines_.push_back({kind, owner, text ? text : ""});
    }
    std::mutex m_;
    std::vector<ConsoleLine> lines_;
};

// The same capture as plain texts, for tests that compare what was printed line by line.
class ConsoleTexts {
  public:
    std::vector<std::string> lines() { return capture_.texts(); }
    // Lines that end with the text.
    long count(const std::string &text) {
        long n = 0;
        for (auto &l : lines())
            n += l.size() >= text.size() && l.compare(l.size() - text.size(), text.size(), text) == 0;
        return n;
    }
    void clear() { capture_.clear(); }

  private:
    ConsoleCapture capture_;
};

}  // namespace kvdsupport

#endif

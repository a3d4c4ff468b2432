/*
 * Replays a byte stream into a grid of coloured character cells so the final screen can be
 * inspected. Bytes given to feed pass one at a time through a small state machine that separates
 * plain text, UTF-8 sequences and escape sequences. Text lands in the grid at the cursor with the
 * current colours, while completed CSI sequences move the cursor, clear the grid, or change the
 * colours or cursor visibility. Parser state lives in the object, so a sequence may be split
 * across feed calls.
 */
#pragma once

// A tiny terminal: enough of the VT100/xterm behaviour to replay what the real
// machine writes (UTF-8, CR, LF, CUP, ED, SGR colours, cursor visibility) and
// look at the resulting screen.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace real_test {

struct Cell {
  char32_t ch = U' ';
  // Bit 24 marks a direct colour, which keeps RGB black (0x1000000) distinct from palette entry 0.
  int fg = -1;  // 0..15 for the 16 ANSI colours, or 0x1000000 | rgb; -1 default
  int bg = -1;
};

class ScreenModel {
 public:
  ScreenModel(int columns, int rows)
      : columns_(columns), rows_(rows), cells_(static_cast<std::size_t>(columns * rows)) {}

  void feed(std::string_view bytes) {
    for (char c : bytes) feed_byte(static_cast<unsigned char>(c));
  }

  // Row and column are zero-based and not range-checked; the caller must stay inside the grid.
  const Cell& at(int row, int column) const {
    return cells_[static_cast<std::size_t>(row * columns_ + column)];
  }
  // Row `row` as UTF-8 with trailing spaces trimmed.
  std::string row_text(int row) const {
    std::string out;
    int last = columns_ - 1;
    while (last >= 0 && at(row, last).ch == U' ') --last;
    for (int c = 0; c <= last; ++c) append(out, at(row, c).ch);
    return out;
  }
  int cursor_row() const { return row_; }
  int cursor_column() const { return column_; }
  bool cursor_visible() const { return cursor_visible_; }
  int bells() const { return bells_; }

 private:
  static void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // Moves down without touching the column. On the bottom row the grid scrolls instead: the first
  // row is erased and resize appends a blank row in default colours.
  void line_feed() {
    if (row_ < rows_ - 1) {
      ++row_;
      return;
    }
    cells_.erase(cells_.begin(), cells_.begin() + columns_);
    cells_.resize(static_cast<std::size_t>(columns_ * rows_));
  }

  void put(char32_t cp) {
    // A character in the last column leaves the cursor there and defers the wrap until the next
    // one arrives. Filling the bottom-right cell therefore does not scroll the screen by itself.
    if (wrap_pending_) {
      column_ = 0;
      line_feed();
      wrap_pending_ = false;
    }
    Cell& cell = cells_[static_cast<std::size_t>(row_ * columns_ + column_)];
    cell = {cp, fg_, bg_};
    if (column_ == columns_ - 1) {
      wrap_pending_ = true;
    } else {
      ++column_;
    }
  }

  void sgr(const std::vector<int>& p) {
    if (p.empty()) {
      fg_ = bg_ = -1;
      return;
    }
    for (std::size_t i = 0; i < p.size(); ++i) {
      int v = p[i];
      if (v == 0) {
        fg_ = bg_ = -1;
      } else if (v >= 30 && v <= 37) {
        fg_ = v - 30;
      } else if (v >= 90 && v <= 97) {
        fg_ = v - 90 + 8;
      } else if (v >= 40 && v <= 47) {
        bg_ = v - 40;
      } else if (v >= 100 && v <= 107) {
        bg_ = v - 100 + 8;
      } else if ((v == 38 || v == 48) && i + 4 < p.size() && p[i + 1] == 2) {
        // For example, 38;2;255;128;0 gives 0x1FF8000 as foreground.
        int rgb = 0x1000000 | (p[i + 2] << 16) | (p[i + 3] << 8) | p[i + 4];
        (v == 38 ? fg_ : bg_) = rgb;
        // Skips the mode and the three components, which would otherwise be read as SGR codes of
        // their own.
        i += 4;
      }
    }
  }

  void csi(char final) {
    std::vector<int> p;
    bool private_mode = !params_.empty() && params_[0] == '?';
    std::string body = private_mode ? params_.substr(1) : params_;
    if (!body.empty()) {
      std::size_t start = 0;
      while (true) {
        std::size_t end = body.find(';', start);
        std::string part = body.substr(start, end - start);
        // An empty field counts as 0, so ";5" yields {0, 5}.
        p.push_back(part.empty() ? 0 : std::stoi(part));
        if (end == std::string::npos) break;
        start = end + 1;
      }
    }
    // Zero and absent parameters both take the fallback.
    auto arg = [&](std::size_t i, int fallback) {
      return i < p.size() && p[i] != 0 ? p[i] : fallback;
    };
    if (private_mode) {
      if (final == 'h' && arg(0, 0) == 25) cursor_visible_ = true;
      if (final == 'l' && arg(0, 0) == 25) cursor_visible_ = false;
      // Other private sequences are dropped here and never reach unknown_.
      return;
    }
    switch (final) {
      case 'H':
        // Parameters are one-based and clamped to the grid: "5;10" sets row 4, column 9, and no
        // parameters means the top left.
        row_ = std::min(arg(0, 1), rows_) - 1;
        column_ = std::min(arg(1, 1), columns_) - 1;
        wrap_pending_ = false;
        break;
      case 'J':
        // Clears with the current colours and leaves the cursor in place; other ED modes have no
        // effect.
        if (arg(0, 0) == 2)
          for (Cell& c : cells_) c = {U' ', fg_, bg_};
        break;
      case 'm':
        sgr(p);
        break;
      default:
        unknown_ += final;
    }
  }

  void feed_byte(unsigned char b) {
    if (state_ == State::kEscape) {
      state_ = b == '[' ? State::kCsi : State::kText;
      params_.clear();
      return;
    }
    if (state_ == State::kCsi) {
      if ((b >= '0' && b <= '9') || b == ';' || b == '?') {
        params_ += static_cast<char>(b);
      } else {
        csi(static_cast<char>(b));
        state_ = State::kText;
      }
      return;
    }
    if (utf8_left_ > 0) {
      // Each continuation byte adds six bits: E2 96 88 builds 0x2, 0x96, then 0x2588, which is put
      // once no bytes remain.
      code_ = (code_ << 6) | (b & 0x3F);
      if (--utf8_left_ == 0) put(code_);
      return;
    }
    if (b >= 0xF0) {
      code_ = b & 0x07;
      utf8_left_ = 3;
    } else if (b >= 0xE0) {
      code_ = b & 0x0F;
      utf8_left_ = 2;
    } else if (b >= 0xC0) {
      code_ = b & 0x1F;
      utf8_left_ = 1;
    } else if (b == 0x1B) {
      state_ = State::kEscape;
    } else if (b == '\r') {
      column_ = 0;
      wrap_pending_ = false;
    } else if (b == '\n') {
      line_feed();
      wrap_pending_ = false;
    } else if (b == 0x07) {
      ++bells_;
    } else if (b >= 0x20) {
      put(b);
    }
  }

  enum class State { kText, kEscape, kCsi };
  int columns_, rows_;
  std::vector<Cell> cells_;
  int row_ = 0, column_ = 0;
  bool wrap_pending_ = false;
  bool cursor_visible_ = true;
  int fg_ = -1, bg_ = -1;
  int bells_ = 0;
  State state_ = State::kText;
  std::string params_;
  char32_t code_ = 0;
  int utf8_left_ = 0;

 public:
  std::string unknown_;  // finals of sequences the model does not know
};

}  // namespace real_test

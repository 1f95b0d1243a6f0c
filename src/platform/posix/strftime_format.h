// Reading the C library's strftime formats (D_FMT, T_FMT, D_T_FMT) as the locale service needs
// them: converted to date pictures, or searched for separators and the hour's padding.
#pragma once

#include <string_view>

namespace os::posix {

// One piece of a format: a run of literal text, or one conversion such as "%-d" or "%Ey".
struct FormatPiece {
  std::string_view text;  // as written
  bool conversion = false;
  char flag = 0;       // '_', '-', '0', '^', '#' or 0
  bool width = false;  // a field width was given, as in "%3d"
  char modifier = 0;   // 'E', 'O' or 0
  char letter = 0;     // 0 for a conversion cut short by the end of the format
};

// Walks a format piece by piece.
class FormatReader {
 public:
  explicit FormatReader(std::string_view format) : format_(format) {}
  bool next(FormatPiece& piece);
  std::size_t position() const { return at_; }

 private:
  std::string_view format_;
  std::size_t at_ = 0;
};

// A bounded text under construction; overflow makes the result unusable.
class TextBuilder {
 public:
  TextBuilder(char* data, std::size_t capacity) : data_(data), capacity_(capacity) {}
  void put(char c) {
    if (length_ < capacity_)
      data_[length_++] = c;
    else
      overflow_ = true;
  }
  void put(std::string_view text) {
    for (char c : text) put(c);
  }
  std::string_view text() const { return {data_, length_}; }
  bool overflow() const { return overflow_; }

 private:
  char* data_;
  std::size_t capacity_;
  std::size_t length_ = 0;
  bool overflow_ = false;
};

// The locale data a conversion needs besides the format itself.
struct PictureContext {
  std::string_view date_format;  // D_FMT, for %x
  char date_separator;           // '/' stays unquoted when it is the separator
  bool era_tokens;               // %EC, %Ey, %EY become era tokens (Japanese, Korean, Taiwan)
  std::string_view era_year_format = {};  // %EY as the current era writes it; empty: "ggee"
};

// Converts a format into the picture language; false for a conversion it cannot express.
bool convert_to_picture(std::string_view format, const PictureContext& context, TextBuilder& out);

// The composite time conversions %T, %R, %r and %X written out (%r and %X by the locale's own
// formats), so that the hour and minute conversions can be found.
bool expand_time_format(std::string_view format, std::string_view t_fmt,
                        std::string_view t_fmt_ampm, TextBuilder& out);

// The literal between the first two date conversions (%D and %F count as their parts), or 0
// unless it is one ASCII character that is neither letter nor digit.
char date_separator_of(std::string_view date_format);
// The same between the hour and the minute conversion of an expanded time format.
char time_separator_of(std::string_view expanded_time_format);
// '1' when the first hour conversion pads with zero, '0' when not, 0 when there is none.
char hour_leading_zero_of(std::string_view expanded_time_format);

// The date part of D_T_FMT: cut before the first time-of-day conversion, with trailing blanks
// and punctuation trimmed.
std::string_view date_part_of(std::string_view date_time_format);

}  // namespace os::posix

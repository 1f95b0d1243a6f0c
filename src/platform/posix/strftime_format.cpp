#include "platform/posix/strftime_format.h"

#include "platform/ascii.h"

namespace os::posix {
namespace {

bool contains(std::string_view set, char c) { return c != '\0' && set.find(c) != set.npos; }

constexpr std::string_view date_letters = "aAbBCdDeFgGhjmuUVwWxyY";

// The conversions the picture language can express: the picture of each, and its picture
// without padding for the flags that ask for none. Any other flag, or letter, has no picture.
// The texts are held in place: pointers in a table would each be relocated at every start.
struct Picture {
  char letter;
  char padded[11];
  char unpadded[2] = "";
  char unpadded_flags[6] = "";
};
constexpr Picture pictures[] = {
    {'d', "dd", "d", "-_"},
    {'e', "d"},
    {'m', "MM", "M", "-"},
    {'y', "yy"},
    {'Y', "yyyy"},
    {'b', "MMM"},
    {'h', "MMM"},
    {'B', "MMMM"},
    {'a', "ddd"},
    {'A', "dddd"},
    {'D', "MM/dd/yy"},
    {'F', "yyyy-MM-dd"},
    {'n', " ", " ", "_-0^#"},  // white space, whatever the flag
    {'t', " ", " ", "_-0^#"},
};

std::string_view picture_of(char letter, char flag) {
  for (const Picture& picture : pictures)
    if (picture.letter == letter)
      return flag == 0                                ? picture.padded
             : contains(picture.unpadded_flags, flag) ? picture.unpadded
                                                      : "";
  return "";
}

constexpr std::string_view time_of_day_letters = "HIklMSpPrRTX";

char separator_between(std::string_view format, std::string_view first_letters,
                       std::string_view second_letters) {
  FormatReader reader(format);
  FormatPiece piece;
  bool found = false;
  while (!found && reader.next(piece))
    found = piece.conversion && contains(first_letters, piece.letter);
  if (!found) return 0;
  FormatPiece literal, second;
  if (!reader.next(literal) || literal.conversion || literal.text.size() != 1) return 0;
  if (!reader.next(second) || !second.conversion || !contains(second_letters, second.letter))
    return 0;
  char c = literal.text[0];
  bool ascii_symbol =
      static_cast<unsigned char>(c) < 128 && !is_ascii_letter(c) && !is_ascii_digit(c);
  return ascii_symbol ? c : 0;
}

// Literal bytes that the picture language would not print as themselves go inside quotes; an
// apostrophe goes inside double quotes and a double quote inside apostrophes.
class LiteralWriter {
 public:
  LiteralWriter(TextBuilder& out, char date_separator)
      : out_(out), date_separator_(date_separator) {}
  ~LiteralWriter() { close(); }

  void put(char c) {
    auto byte = static_cast<unsigned char>(c);
    bool quote = is_ascii_letter(c) || c == '\'' || c == '"' || c == ':' ||
                 (c == '/' && date_separator_ != '/') || byte > 127;
    if (!quote) {
      close();
      out_.put(c);
      return;
    }
    if (open_ == 0 || c == open_) {
      close();
      open_ = c == '\'' ? '"' : '\'';
      out_.put(open_);
    }
    out_.put(c);
  }
  void put(std::string_view text) {
    for (char c : text) put(c);
  }
  void close() {
    if (open_ != 0) out_.put(open_);
    open_ = 0;
  }

 private:
  TextBuilder& out_;
  char date_separator_;
  char open_ = 0;
};

bool convert(std::string_view format, const PictureContext& context, TextBuilder& out, int depth) {
  LiteralWriter literal(out, context.date_separator);
  FormatReader reader(format);
  FormatPiece piece;
  while (reader.next(piece)) {
    if (!piece.conversion) {
      literal.put(piece.text);
      continue;
    }
    const char flag = piece.flag;
    // A field width pads in ways the picture language has no letters for: the query fails, and
    // the built-in default applies, as for any conversion it cannot express.
    if (piece.width) return false;
    std::string_view picture;
    if (piece.modifier == 'E' && context.era_tokens && flag == 0) {
      if (piece.letter == 'C') picture = "gg";
      if (piece.letter == 'y') picture = "ee";
      if (piece.letter == 'Y') {
        if (context.era_year_format.empty() || depth > 0) {
          picture = "ggee";
        } else {  // the era's own format, once: it may not name %EY again
          literal.close();
          if (!convert(context.era_year_format, context, out, depth + 1)) return false;
          continue;
        }
      }
    }
    if (picture.empty()) {
      if (piece.letter == '%') {
        literal.put('%');
        continue;
      }
      if (piece.letter == 'x') {
        if (depth > 0 || flag != 0) return false;  // D_FMT in terms of itself
        literal.close();
        if (!convert(context.date_format, context, out, depth + 1)) return false;
        continue;
      }
      picture = picture_of(piece.letter, flag);
    }
    if (picture.empty()) return false;
    literal.close();
    // Two pictures of one letter side by side would read as one run ("%d%a" as "ddddd"): an
    // empty quoted literal keeps them apart.
    const std::string_view so_far = out.text();
    if (!so_far.empty() && is_ascii_letter(so_far.back()) &&
        ascii_upper(so_far.back()) == ascii_upper(picture.front()))
      out.put("''");
    out.put(picture);
  }
  literal.close();
  return !out.overflow();
}

}  // namespace

bool FormatReader::next(FormatPiece& piece) {
  if (at_ >= format_.size()) return false;
  const std::size_t start = at_;
  piece = {};
  if (format_[at_] != '%') {
    at_ = format_.find('%', at_);
    if (at_ == format_.npos) at_ = format_.size();
    piece.text = {format_.data() + start, at_ - start};
    return true;
  }
  piece.conversion = true;
  ++at_;
  if (at_ < format_.size() && contains("_-0^#", format_[at_])) piece.flag = format_[at_++];
  for (; at_ < format_.size() && is_ascii_digit(format_[at_]); ++at_) piece.width = true;
  if (at_ < format_.size() && (format_[at_] == 'E' || format_[at_] == 'O'))
    piece.modifier = format_[at_++];
  if (at_ < format_.size()) piece.letter = format_[at_++];
  // Within the format, taken without substr, which could throw.
  piece.text = {format_.data() + start, at_ - start};
  return true;
}

bool convert_to_picture(std::string_view format, const PictureContext& context, TextBuilder& out) {
  return convert(format, context, out, 0);
}

bool expand_time_format(std::string_view format, std::string_view t_fmt,
                        std::string_view t_fmt_ampm, TextBuilder& out) {
  FormatReader reader(format);
  FormatPiece piece;
  while (reader.next(piece)) {
    switch (piece.conversion ? piece.letter : 0) {
      case 'T':
        out.put("%H:%M:%S");
        break;
      case 'R':
        out.put("%H:%M");
        break;
      case 'r':
        out.put(t_fmt_ampm);
        break;
      case 'X':
        out.put(t_fmt);
        break;
      default:
        out.put(piece.text);
    }
  }
  return !out.overflow();
}

char date_separator_of(std::string_view date_format) {
  // Only the first two date conversions matter, so %D and %F need only their own separators.
  FormatReader reader(date_format);
  FormatPiece piece;
  while (reader.next(piece)) {
    if (!piece.conversion || !contains(date_letters, piece.letter)) continue;
    if (piece.letter == 'D') return '/';
    if (piece.letter == 'F') return '-';
    break;
  }
  return separator_between(date_format, date_letters, date_letters);
}

char time_separator_of(std::string_view expanded_time_format) {
  return separator_between(expanded_time_format, "HIkl", "M");
}

char hour_leading_zero_of(std::string_view expanded_time_format) {
  FormatReader reader(expanded_time_format);
  FormatPiece piece;
  while (reader.next(piece)) {
    if (!piece.conversion || !contains("HIkl", piece.letter)) continue;
    bool zero_padded = piece.letter == 'H' || piece.letter == 'I'
                           ? piece.flag != '-' && piece.flag != '_'
                           : piece.flag == '0';
    return zero_padded ? '1' : '0';
  }
  return 0;
}

std::string_view date_part_of(std::string_view date_time_format) {
  FormatReader reader(date_time_format);
  FormatPiece piece;
  std::size_t cut = date_time_format.size();
  std::size_t last_conversion_end = 0;
  for (std::size_t start = 0; reader.next(piece); start = reader.position()) {
    if (piece.conversion && contains(time_of_day_letters, piece.letter)) {
      cut = start;
      break;
    }
    if (piece.conversion) last_conversion_end = reader.position();
  }
  // Trailing blanks and punctuation go; a closing bracket stays, or "(%a)" would lose its ")".
  auto trimmed = [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte < 128 && !is_ascii_letter(c) && !is_ascii_digit(c) && c != ')' && c != ']' &&
           c != '}';
  };
  while (cut > last_conversion_end && trimmed(date_time_format[cut - 1])) --cut;
  return {date_time_format.data(), cut};
}

}  // namespace os::posix

#include "core/json_document.h"

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tessaline {
namespace {

using Json = nlohmann::json;

// nlohmann's own builder of the document, given the events only once they pass the checks. Its
// parser is iterative, so a refusal at the limit leaves nothing deep behind.
class BoundedBuilder {
 public:
  BoundedBuilder(Json& root, std::size_t depthLimit, JsonDocument& result)
      : builder_(root, false), depthLimit_(depthLimit), result_(result) {}

  bool null() { return Scalar(builder_.null()); }
  bool boolean(bool value) { return Scalar(builder_.boolean(value)); }
  bool number_integer(Json::number_integer_t value) {
    return Scalar(builder_.number_integer(value));
  }
  bool number_unsigned(Json::number_unsigned_t value) {
    return Scalar(builder_.number_unsigned(value));
  }
  bool number_float(Json::number_float_t value, const Json::string_t& text) {
    return Scalar(builder_.number_float(value, text));
  }
  bool string(Json::string_t& value) { return Scalar(builder_.string(value)); }
  bool binary(Json::binary_t& value) { return Scalar(builder_.binary(value)); }

  bool start_object(std::size_t elements) {
    if (!Open(true)) return false;
    return builder_.start_object(elements);
  }
  bool key(Json::string_t& name) {
    Frame& frame = frames_.back();
    if (!frame.Add(name)) {
      result_.fault = JsonFault::DuplicateMember;
      result_.member = name;
      return false;
    }
    return builder_.key(name);
  }
  bool end_object() { return Close(builder_.end_object()); }
  bool start_array(std::size_t elements) {
    if (!Open(false)) return false;
    return builder_.start_array(elements);
  }
  bool end_array() { return Close(builder_.end_array()); }

  bool parse_error(std::size_t position, const std::string& token,
                   const nlohmann::detail::exception& error) {
    result_.fault = complete_ ? JsonFault::TrailingBytes : JsonFault::NotJson;
    // The position counts the bytes read up to and including the one that failed.
    result_.offset = position > 0 ? position - 1 : 0;
    return builder_.parse_error(position, token, error);
  }

 private:
  // The members an object has named so far: a short list looked through, a set once it is long
  // (an object of a hundred thousand members must not take quadratic time).
  struct Frame {
    bool object = false;
    std::vector<std::string> few;
    std::unordered_set<std::string> many;

    bool Add(const std::string& name) {
      if (many.empty()) {
        if (std::find(few.begin(), few.end(), name) != few.end()) return false;
        few.push_back(name);
        if (few.size() >= 32) {
          many.insert(std::make_move_iterator(few.begin()), std::make_move_iterator(few.end()));
          few.clear();
        }
        return true;
      }
      return many.insert(name).second;
    }
  };

  bool Scalar(bool accepted) {
    if (frames_.empty()) complete_ = true;
    return accepted;
  }
  bool Open(bool object) {
    if (frames_.size() >= depthLimit_) {
      result_.fault = JsonFault::TooDeep;
      return false;
    }
    frames_.emplace_back().object = object;
    return true;
  }
  bool Close(bool accepted) {
    frames_.pop_back();
    return Scalar(accepted);
  }

  nlohmann::detail::json_sax_dom_parser<Json> builder_;
  std::size_t depthLimit_;
  JsonDocument& result_;
  std::vector<Frame> frames_;
  bool complete_ = false;  // a whole value has been read at the top
};

}  // namespace

JsonDocument ParseJsonDocument(std::string_view text, std::size_t depthLimit) {
  JsonDocument result;
  // nlohmann's reader takes a NUL byte for the end of the text: it is looked for first. (No NUL
  // belongs in JSON text outside a string, and none inside one unescaped.)
  const std::size_t nul = text.find('\0');
  const std::string_view body = text.substr(0, nul);
  bool parsed = false;
  {
    BoundedBuilder builder(result.value, depthLimit, result);
    parsed = Json::sax_parse(body, &builder, Json::input_format_t::json, true, false);
  }
  if (parsed && nul != std::string_view::npos) {
    result.fault = JsonFault::TrailingBytes;
    result.offset = nul;
  }
  if (!parsed && result.fault == JsonFault::None) result.fault = JsonFault::NotJson;
  if (!result.ok()) result.value = Json(Json::value_t::discarded);
  return result;
}

}  // namespace tessaline

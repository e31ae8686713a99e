#include "records/connection_string.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>

#include "core/regular_file.h"

namespace tessaline::records {
namespace {

std::string Upper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

std::string Trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return Upper(text);
}

// The attribute's password itself, as WithPassword replaces it.
bool IsPasswordKey(const std::string& key) { return key == "PWD" || key == "PASSWORD"; }

// A name that holds a secret of any kind: PWD, PASSWORD, SSLPASSWORD, KEYSTOREPWD, ...
bool IsSecretName(const std::string& upperName) {
  return upperName.find("PWD") != std::string::npos ||
         upperName.find("PASSWORD") != std::string::npos;
}

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// `value` with every secret it carries inside it masked: the values of `name=value` pairs of a
// libpq connection string (psqlODBC's pqopt={password=... sslpassword='...'}), and the password of
// a URI (postgresql://user:secret@host/db). `found` tells whether one of them was a password.
std::string MaskedInside(std::string_view value, bool& found) {
  std::string out;
  std::size_t i = 0;
  while (i < value.size()) {
    const char c = value[i];
    if (c == '=') {
      // The name before the '=' (spaces between allowed).
      std::size_t end = out.size();
      while (end > 0 && out[end - 1] == ' ') --end;
      std::size_t begin = end;
      while (begin > 0 && IsNameChar(out[begin - 1])) --begin;
      const std::string name = Upper(std::string_view(out).substr(begin, end - begin));
      out += c;
      ++i;
      if (name.empty() || !IsSecretName(name)) continue;
      if (name == "PASSWORD" || name == "PWD") found = true;
      while (i < value.size() && value[i] == ' ') out += value[i++];
      if (i < value.size() && value[i] == '\'') {
        // A quoted value: up to the quote that is not escaped by a backslash.
        ++i;
        while (i < value.size() && value[i] != '\'') i += value[i] == '\\' ? 2 : 1;
        i = std::min(i + 1, value.size());
      } else {
        while (i < value.size() && !std::isspace(static_cast<unsigned char>(value[i])) &&
               value[i] != '}' && value[i] != ';') {
          ++i;
        }
      }
      out += "***";
      continue;
    }
    if (value.substr(i, 3) == "://") {
      // scheme://user:password@host: the password goes.
      out.append("://");
      i += 3;
      const std::size_t stop = value.find_first_of("/?#} ;", i);
      const std::size_t authority = stop == std::string_view::npos ? value.size() : stop;
      const std::size_t at = value.rfind('@', authority);
      if (at != std::string_view::npos && at >= i) {
        const std::size_t colon = value.find(':', i);
        if (colon != std::string_view::npos && colon < at) {
          out.append(value.substr(i, colon + 1 - i));
          out += "***";
          found = true;
          i = at;
        }
      }
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

// `connection` with each attribute's value given to `rewrite` (its key upper-cased and trimmed,
// the value as written, braces included), which returns what stands in its place.
std::string Rewritten(
    std::string_view connection,
    const std::function<std::string(const std::string&, std::string_view)>& rewrite) {
  std::string out;
  std::size_t i = 0;
  while (i < connection.size()) {
    // One attribute: KEY=VALUE up to the next ';' outside braces. A value in braces may hold ';'
    // and '}}' (an escaped brace).
    const std::size_t equals = connection.find('=', i);
    const std::size_t semicolon = connection.find(';', i);
    if (equals == std::string_view::npos ||
        (semicolon != std::string_view::npos && semicolon < equals)) {
      const std::size_t end =
          semicolon == std::string_view::npos ? connection.size() : semicolon + 1;
      out.append(connection.substr(i, end - i));
      i = end;
      continue;
    }
    const std::string key = Trimmed(connection.substr(i, equals - i));
    std::size_t v = equals + 1;
    while (v < connection.size() && connection[v] == ' ') ++v;
    std::size_t end = v;
    if (v < connection.size() && connection[v] == '{') {
      end = v + 1;
      while (end < connection.size()) {
        if (connection[end] == '}') {
          if (end + 1 < connection.size() && connection[end + 1] == '}') {
            end += 2;
            continue;
          }
          ++end;
          break;
        }
        ++end;
      }
      while (end < connection.size() && connection[end] != ';') ++end;
    } else {
      end = connection.find(';', v);
      if (end == std::string_view::npos) end = connection.size();
    }
    out.append(connection.substr(i, v - i));
    out += rewrite(key, connection.substr(v, end - v));
    if (end < connection.size()) out += ';';
    i = end + 1;
  }
  return out;
}

// `connection` with the value of every password attribute replaced by `replacement`; `found`
// tells whether there was one.
std::string ReplacedPasswords(std::string_view connection, std::string_view replacement,
                              bool& found) {
  found = false;
  return Rewritten(connection, [&](const std::string& key, std::string_view value) {
    if (!IsPasswordKey(key)) return std::string(value);
    found = true;
    return std::string(replacement);
  });
}

// Whether `connection` carries any secret with a value (an empty PWD= carries none).
bool CarriesSecret(std::string_view connection) {
  bool carries = false;
  Rewritten(connection, [&](const std::string& key, std::string_view value) {
    bool found = false;
    if ((IsSecretName(key) && !Trimmed(value).empty()) || MaskedInside(value, found) != value) {
      carries = true;
    }
    return std::string(value);
  });
  return carries;
}

}  // namespace

std::string MaskedConnection(std::string_view connection) {
  bool found = false;
  return Rewritten(connection, [&](const std::string& key, std::string_view value) {
    return IsSecretName(key) ? std::string("***") : MaskedInside(value, found);
  });
}

bool NamesPassword(std::string_view connection) {
  bool found = false;
  Rewritten(connection, [&](const std::string& key, std::string_view value) {
    if (IsPasswordKey(key) && !Trimmed(value).empty()) found = true;
    return MaskedInside(value, found);
  });
  return found;
}

std::string WithPassword(std::string_view connection, std::string_view password) {
  std::string braced = "{";
  for (const char c : password) {
    braced += c;
    if (c == '}') braced += '}';
  }
  braced += '}';
  const std::string full = connection.find('=') == std::string_view::npos
                               ? "DSN=" + std::string(connection)
                               : std::string(connection);
  bool found = false;
  std::string out = ReplacedPasswords(full, braced, found);
  if (found) return out;
  if (!out.empty() && out.back() != ';') out += ';';
  return out + "PWD=" + braced;
}

RecordsConnection ConnectionToUse(std::string_view connection,
                                  const std::optional<std::filesystem::path>& passwordFile,
                                  const char* environmentPassword) {
  RecordsConnection result;
  result.connection = std::string(connection);
  if (NamesPassword(connection)) {
    result.passwordOnCommandLine = true;
    return result;
  }
  // Any other secret it carries (an SSL key's passphrase) is on the command line as well.
  result.passwordOnCommandLine = CarriesSecret(connection);
  std::string password;
  if (passwordFile) {
    const ReadOpenResult opened = OpenRegularFileForReading(*passwordFile);
    switch (opened.fault) {
      case ReadOpenFault::None:
        break;
      case ReadOpenFault::IsFolder:
      case ReadOpenFault::NotRegularFile:
        result.problem = PasswordProblem::FileNotRegular;
        return result;
      case ReadOpenFault::CannotOpen:
        result.problem = PasswordProblem::FileUnreadable;
        result.osError = OsError::Errno(opened.osError);
        return result;
    }
    if (OthersMayUse(opened.file.get())) {
      result.problem = PasswordProblem::FileOpenToOthers;
      return result;
    }
    // The first line, without its end; a password is not a long text.
    char buffer[4096];
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, opened.file.get());
    if (std::ferror(opened.file.get())) {
      result.problem = PasswordProblem::FileUnreadable;
      result.osError = OsError::Errno(EIO);
      return result;
    }
    password.assign(buffer, n);
    std::fill(buffer, buffer + n, '\0');
    password.erase(std::min(password.find('\n'), password.size()));
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (password.empty()) {
      result.problem = PasswordProblem::FileEmpty;
      return result;
    }
  } else if (environmentPassword != nullptr && *environmentPassword != '\0') {
    password = environmentPassword;
  } else {
    return result;
  }
  result.connection = WithPassword(connection, password);
  std::fill(password.begin(), password.end(), '\0');
  return result;
}

}  // namespace tessaline::records

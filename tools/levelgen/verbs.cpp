/*
 * Expands a verb list into a map from each inflected form to its verb and a flag for negative or
 * subjunctive forms with a person ending. The loader passes every verb line to a builder that
 * writes straight into the caller's map, and removes the listed exceptions once all lines are
 * read. The joined-prefix check then looks up what follows the prefix in that finished map, so the
 * map must be loaded first.
 */
#include "tools/levelgen/verbs.h"

#include <fstream>
#include <sstream>
#include <vector>

namespace pellix::levels {
namespace {

const char* const kEndings[] = {"م", "ی", "یم", "ید", "ند"};
const char* const kAlefMadda = "آ";

// A prefix before a stem that opens with alef madda takes a yeh and a plain alef: نیامد, بیاور.
std::string Prefixed(const std::string& prefix, const std::string& stem) {
  // Cuts the alef madda by its byte length, not by one char: ب with آور gives ب + یا + ور.
  if (stem.rfind(kAlefMadda, 0) == 0) return prefix + "یا" + stem.substr(std::string(kAlefMadda).size());
  return prefix + stem;
}

class Builder {
 public:
  explicit Builder(VerbForms& out) : out_(out) {}
  // A word that is a plain form of any verb counts as plain: رسید is "arrived" before "(that) you arrive".
  void Add(const std::string& word, const std::string& verb, bool personal) {
    // An existing entry keeps its verb, so a form shared by two verbs belongs to the one added
    // first.
    const auto [it, fresh] = out_.try_emplace(word, VerbForm{verb, personal});
    // Plain wins in either order, since one false clears the flag for good.
    if (!fresh) it->second.personal = it->second.personal && personal;
  }
  // A leading "=" on the present stem drops the ب forms and leaves the imperative bare; "!" makes
  // the unprefixed present forms plain. The marker must be erased before the stem is copied as the
  // default imperative.
  void Verb(const std::string& verb, const std::string& past, std::string present, std::string imperative) {
    const bool noBe = !present.empty() && present[0] == '=';
    const bool plainPresent = !present.empty() && present[0] == '!';
    if (noBe || plainPresent) present.erase(0, 1);
    if (imperative.empty()) imperative = present;
    Add(verb, verb, false);
    Add(Prefixed("ن", verb), verb, false);
    Add(past, verb, false);
    Add(past + "ه", verb, false);
    Add(Prefixed("ن", past), verb, false);
    Add(Prefixed("ن", past) + "ه", verb, false);
    for (const char* e : kEndings) {
      Add(past + e, verb, false);
      Add(Prefixed("ن", past) + e, verb, true);
    }
    std::vector<std::string> endings(std::begin(kEndings), std::end(kEndings));
    // Only the present takes د; the bare past stem already serves as its third person singular.
    endings.push_back("د");
    for (const auto& e : endings) {
      Add(present + e, verb, !plainPresent);
      if (!noBe) Add(Prefixed("ب", present) + e, verb, true);
      Add(Prefixed("ن", present) + e, verb, true);
    }
    Add(noBe ? imperative : Prefixed("ب", imperative), verb, false);
    Add(Prefixed("ن", imperative), verb, false);
    if (verb == "بودن") {
      for (const char* w : {"است", "هست", "نیست"}) Add(w, verb, false);
      for (const char* e : kEndings) {
        Add(std::string("هست") + e, verb, false);
        Add(std::string("نیست") + e, verb, true);
      }
    }
  }

 private:
  VerbForms& out_;
};

}  // namespace

bool LoadVerbForms(const std::string& path, VerbForms& out, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  Builder builder(out);
  std::vector<std::string> notVerbs;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string w; fields >> w;) f.push_back(w);
    if (f.empty() || f[0][0] == '#') continue;
    if (f[0] == "not") {
      notVerbs.insert(notVerbs.end(), f.begin() + 1, f.end());
      continue;
    }
    if (f.size() < 3 || f.size() > 4) {
      error = path + ":" + std::to_string(number) + ": expected an infinitive, a past stem, a present stem and an optional imperative";
      // Forms from earlier lines stay in the map on this failure, with no exceptions removed.
      return false;
    }
    builder.Verb(f[0], f[1], f[2], f.size() > 3 ? f[3] : "");
  }
  // Runs after the loop so that a "not" line works wherever it stands in the file.
  for (const auto& w : notVerbs) out.erase(w);
  return true;
}

bool IsJoinedVerb(const std::string& word, const VerbForms& verbs) {
  for (const std::string prefix : {"نمی", "می"}) {
    // The strict size test leaves at least one byte to look up.
    if (word.size() > prefix.size() && word.rfind(prefix, 0) == 0) {
      const auto it = verbs.find(word.substr(prefix.size()));
      if (it != verbs.end() && it->second.verb != "بودن") return true;
    }
  }
  return false;
}

}  // namespace pellix::levels

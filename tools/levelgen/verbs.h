#pragma once
// Verb forms the levels ration (verbs.txt): which verb a word is a form of, and whether it is a
// negative or subjunctive form with a person ending (نکنم, بکند, نبودیم), which reads like a
// grammar drill in a grid.
#include <string>
#include <unordered_map>

namespace pellix::levels {

struct VerbForm {
  std::string verb;       // the infinitive
  bool personal = false;  // negative or subjunctive, with a person ending
};
using VerbForms = std::unordered_map<std::string, VerbForm>;

// False with a message when the file cannot be read or a line is malformed.
bool LoadVerbForms(const std::string& path, VerbForms& out, std::string& error);

// A verb with the prefix mi- or nami- written joined (میکنم, نمیدانم): its present form follows the
// prefix. The half-space such words are written with cannot stand in a grid.
bool IsJoinedVerb(const std::string& word, const VerbForms& verbs);

}  // namespace pellix::levels

#pragma once
// Console markup: "[bold red]text[/]" styles, "[/name]" closes the named tag,
// "\[" is a literal bracket. Only a bracket followed by a lower-case letter,
// "#", "/" or "@" opens a tag, so "[1]" or "[Sales]" print as they are.

#include <string>
#include <string_view>

#include "ravok/core/term/text.hpp"

namespace ravok::core::term {

/// Styled text of `markup`. Tags left open run to the end; a closing tag that
/// matches no open tag is printed as it stands instead of failing the print.
Text render_markup(std::string_view markup, std::string_view style = {});

/// `text` with every tag-like bracket escaped, so that it prints literally
/// when embedded in markup.
std::string escape(std::string_view text);

}  // namespace ravok::core::term

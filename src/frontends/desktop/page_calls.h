#pragma once

#include <string>

#include "frontends/desktop/view_link.h"

namespace ombrix::desktop {

// Delivery from the application to the page's bridge object. Values travel as arguments
// of a page function (never spliced into script text); the page JSON.parses the texts.
// Any thread; nothing happens once the window is closed.

// Settles the page's call `id`: resolved with the JSON text, or rejected with `text`.
void sendAnswer(ViewLink& link, const std::string& id, bool ok, const std::string& text);

// Hands one event payload (JSON text) to the page's current subscribers of `event`.
void sendEvent(ViewLink& link, const std::string& event, const std::string& payloadJson);

}  // namespace ombrix::desktop

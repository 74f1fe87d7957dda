#pragma once
// The schema fetcher as the command layer sees it: the object model's names
// in one place, and progress messages of a schema fetch shown on a spinner or
// as dimmed console lines.

#include <string>

#include "ravok/core/spinner.hpp"
#include "ravok/core/term/console.hpp"
#include "ravok_object_model/schemas/fetcher.hpp"

namespace ravok::core {

using ravok_object_model::schemas::BUNDLED_SCHEMAS_DIR;
using ravok_object_model::schemas::MAX_DOWNLOAD_SIZE;
using ravok_object_model::schemas::MicrosoftSchemaFetcher;
using ravok_object_model::schemas::REQUEST_TIMEOUT;
using ravok_object_model::schemas::SchemaFetchError;

/// A callback for the fetcher's fetch_updates and fetch_all. Each message
/// goes to `spinner_context->update` when a spinner is given (nothing is
/// printed then), else to `console` as one "[dim]...[/dim]" markup line (the
/// message is not escaped), else nowhere. Neither object is owned: both must
/// outlive the callback.
ravok_object_model::schemas::ProgressCallback create_rich_progress_callback(term::Console* console = nullptr,
                                                                          SpinnerProtocol* spinner_context = nullptr);

}  // namespace ravok::core

#pragma once
// The entry of the interactive report browser (`ravok -i`), which is not part
// of this build yet: it reports so instead of pretending to browse.

namespace ravok::cli::pending {

/// Raises RavokError "The interactive browser is not available in this build."
void interactive_mode();

}  // namespace ravok::cli::pending

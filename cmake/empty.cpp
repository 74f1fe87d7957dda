// Keeps the command-layer library non-empty while the command tree grows.

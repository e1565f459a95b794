// Anchor for the platform library; each layer has its own source.

// Text windows: open, close, frames and fields.

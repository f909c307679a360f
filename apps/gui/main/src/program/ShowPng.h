#pragma once
// A PNG file of the slideshow, drawn on the framebuffer.

#include <string>

class FramebufferDevice;

// The image centred on a cleared back buffer; the caller flips. Raises (logged) when the file
// is no regular file, cannot be opened or decoded or is larger than the screen; the size is
// known before any pixel is read.
void showPng(FramebufferDevice& device, const std::string& path);
// The same for a regular file the caller opened and keeps; path names it in the log.
void showPng(FramebufferDevice& device, int fd, const std::string& path);

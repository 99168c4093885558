#pragma once

// What changed on the screen between two frames of the toolkit, so that a frame whose only
// change is a turning spinner repaints that spinner's pixels and nothing else: on a software
// renderer every painted pixel costs the processor.

#include <imgui.h>

#include <vector>

namespace vantorix::frontends {

// The pixels a frame must paint, in the toolkit's display coordinates.
struct Damage {
  enum class Extent { none, area, whole };
  Extent extent = Extent::whole;
  ImVec2 min{};
  ImVec2 max{};
};

class FrameDamage {
 public:
  // Compares `frame` with the frame given last and keeps `frame` for the next call. Whole
  // when the frames differ in anything but the positions and colours of some vertices
  // (other widgets, other textures, other clipping), or after `invalidate`.
  Damage compare(const ImDrawData& frame);
  // The window's pixels were lost (exposed, resized): the next frame paints everything.
  void invalidate() { valid_ = false; }

 private:
  std::vector<ImDrawVert> vertices_;
  std::vector<ImDrawIdx> indices_;
  std::vector<ImDrawCmd> commands_;
  ImVec2 display_size_{};
  bool valid_ = false;
};

// Limits every command of `frame` to the damaged area, so that only its pixels are painted.
void clip_to(ImDrawData& frame, const Damage& damage);

}  // namespace vantorix::frontends

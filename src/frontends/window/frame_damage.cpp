/*
 * Finds the part of the screen that differs between two ImGui frames and narrows a frame's drawing
 * to it. The comparison flattens the draw lists into single arrays, checks that both frames have
 * the same structure, then gathers the old and new corners of the changed triangles into one
 * rectangle. The flattened frame is kept as the reference for the next call. compare has to run
 * before clip_to, which rewrites the clip rectangles that compare checks and stores.
 */
#include "frontends/window/frame_damage.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vantorix::frontends {
namespace {

// Anti-aliased edges reach a pixel beyond their vertices.
constexpr float edge_margin = 2;

// Compares bytes, so a changed texture coordinate counts as well as a moved or recoloured vertex.
bool same_vertex(const ImDrawVert& a, const ImDrawVert& b) { return std::memcmp(&a, &b, sizeof(ImDrawVert)) == 0; }

bool same_command(const ImDrawCmd& a, const ImDrawCmd& b) {
  return a.ClipRect.x == b.ClipRect.x && a.ClipRect.y == b.ClipRect.y && a.ClipRect.z == b.ClipRect.z &&
         a.ClipRect.w == b.ClipRect.w && a.TextureId == b.TextureId && a.VtxOffset == b.VtxOffset &&
         a.IdxOffset == b.IdxOffset && a.ElemCount == b.ElemCount && a.UserCallback == b.UserCallback;
}

void include(Damage& damage, ImVec2 point) {
  // The first point becomes both corners; growing from the default corners would pull the origin
  // into the area.
  if (damage.extent == Damage::Extent::none) {
    damage = {Damage::Extent::area, point, point};
    return;
  }
  damage.min = {std::min(damage.min.x, point.x), std::min(damage.min.y, point.y)};
  damage.max = {std::max(damage.max.x, point.x), std::max(damage.max.y, point.y)};
}

}  // namespace

Damage FrameDamage::compare(const ImDrawData& frame) {
  std::vector<ImDrawVert> vertices;
  std::vector<ImDrawIdx> indices;
  std::vector<ImDrawCmd> commands;
  // Vertex indices are counted from the start of each list; they are made global here.
  std::vector<std::size_t> list_starts;
  for (int list = 0; list < frame.CmdListsCount; ++list) {
    const ImDrawList& draw_list = *frame.CmdLists[list];
    list_starts.push_back(vertices.size());
    vertices.insert(vertices.end(), draw_list.VtxBuffer.begin(), draw_list.VtxBuffer.end());
    indices.insert(indices.end(), draw_list.IdxBuffer.begin(), draw_list.IdxBuffer.end());
    commands.insert(commands.end(), draw_list.CmdBuffer.begin(), draw_list.CmdBuffer.end());
  }
  // Equal vertex counts also make it valid to index vertices_ with the new frame's indices below.
  const bool comparable = valid_ && display_size_.x == frame.DisplaySize.x &&
                          display_size_.y == frame.DisplaySize.y && vertices.size() == vertices_.size() &&
                          indices == indices_ && commands.size() == commands_.size() &&
                          std::equal(commands.begin(), commands.end(), commands_.begin(), same_command);
  Damage damage{Damage::Extent::none};
  if (comparable) {
    // Every triangle with a moved or recoloured corner is damaged where it was and where it is.
    for (int list = 0; list < frame.CmdListsCount; ++list) {
      const ImDrawList& draw_list = *frame.CmdLists[list];
      const std::size_t base = list_starts[static_cast<std::size_t>(list)];
      for (int first = 0; first + 2 < draw_list.IdxBuffer.Size; first += 3) {
        const std::size_t corners[3] = {base + draw_list.IdxBuffer[first], base + draw_list.IdxBuffer[first + 1],
                                        base + draw_list.IdxBuffer[first + 2]};
        if (std::all_of(std::begin(corners), std::end(corners),
                        [&](std::size_t v) { return same_vertex(vertices[v], vertices_[v]); })) {
          continue;
        }
        for (const std::size_t v : corners) {
          include(damage, vertices[v].pos);
          include(damage, vertices_[v].pos);
        }
      }
    }
  } else {
    damage.extent = Damage::Extent::whole;
  }
  // With a margin of 2, an extent from 10.5 to 20.25 becomes 8 to 23; rounding outwards keeps
  // pixels that are only partly covered.
  if (damage.extent == Damage::Extent::area) {
    damage.min = {std::floor(damage.min.x - edge_margin), std::floor(damage.min.y - edge_margin)};
    damage.max = {std::ceil(damage.max.x + edge_margin), std::ceil(damage.max.y + edge_margin)};
  }
  vertices_ = std::move(vertices);
  indices_ = std::move(indices);
  commands_ = std::move(commands);
  display_size_ = frame.DisplaySize;
  valid_ = true;
  return damage;
}

void clip_to(ImDrawData& frame, const Damage& damage) {
  // An extent of none leaves the frame as it is, just like whole, so a caller has to check extent
  // itself to skip painting.
  if (damage.extent != Damage::Extent::area) return;
  for (int list = 0; list < frame.CmdListsCount; ++list) {
    for (ImDrawCmd& command : frame.CmdLists[list]->CmdBuffer) {
      ImVec4& clip = command.ClipRect;
      // Intersects the two rectangles. A command from 0 to 50 with damage from 100 to 120 becomes
      // 100 to 50, an inverted range that covers nothing.
      clip = {std::max(clip.x, damage.min.x), std::max(clip.y, damage.min.y), std::min(clip.z, damage.max.x),
              std::min(clip.w, damage.max.y)};
    }
  }
}

}  // namespace vantorix::frontends

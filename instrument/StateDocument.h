#pragma once
// The saved state's container: a small XML document of flat elements
// ("<Root><X>0.5</X>...</Root>") behind a magic number and its length, the
// same bytes the plug-in formats have always stored, so that sessions move
// between formats and versions.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace kivander {

// An element's name and its whole text.
using StateElement = std::pair<std::string, std::string>;

// The container holding a root element "Root" with these children in order.
std::string writeStateBlock(const std::vector<StateElement>& elements);

// The root's children of a container, in document order, each with all the
// text inside it; false (and nothing read) when the bytes are not such a
// container or the document is not well-formed.
bool readStateBlock(const void* data, std::size_t size, std::vector<StateElement>& elements);

} // namespace kivander

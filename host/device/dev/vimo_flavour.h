// The in-routing register flavour of a routing element.
#pragma once

namespace VIMO {

struct FLAVOUR {
  // The element's register can only be bypassed: no register may sit there.
  bool m_bypass_only = false;
};

}  // namespace VIMO

// Limits of the router. Tests lower them (and the track count of the devices
// they build) through host_test::ROUTING_OVERRIDE to make congestion and
// failure on small fixtures.
#pragma once

struct ROUTE_LIMITS {
  int max_iterations = 50;
};

ROUTE_LIMITS route_limits();

namespace host_test {

// While alive: devices built from descriptions made now get `tracks` tracks
// per channel (0 keeps the default), and the router stops after
// `max_iterations` iterations (0 keeps the limit).
class ROUTING_OVERRIDE {
 public:
  ROUTING_OVERRIDE(int tracks, int max_iterations);
  ~ROUTING_OVERRIDE();
  ROUTING_OVERRIDE(const ROUTING_OVERRIDE&) = delete;
  ROUTING_OVERRIDE& operator=(const ROUTING_OVERRIDE&) = delete;

 private:
  int m_previous_tracks;
  int m_previous_iterations;
};

}  // namespace host_test

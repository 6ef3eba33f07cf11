// How a signal was mapped into the range the transform works in; the header stores it. The writer
// maps each conditioned sample s to (s - min) / (max - min) - mean (a flat signal to 0, with
// mean 0); the reader maps each reconstructed value x back to ((x + mean) * (max - min)) + min.
#pragma once

namespace tidewell {

struct Normalisation {
  float min = 0;
  float max = 0;
  float mean = 0;
};

}  // namespace tidewell

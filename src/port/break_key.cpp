#include "port/break_key.h"

#include "platform/vectors.h"

volatile bool BreakRequested = false;

namespace {

InterruptHandler saved_break_vector = nullptr;
bool break_vector_taken = false;

void OnBreak() { BreakRequested = true; }

}  // namespace

void BreakKeyStart() {
  BreakRequested = false;
  saved_break_vector = GetInterruptVector(kBreakVector);
  SetInterruptVector(kBreakVector, OnBreak);
  break_vector_taken = true;
}

void RestoreBreakVector() {
  if (!break_vector_taken) return;
  SetInterruptVector(kBreakVector, saved_break_vector);
  break_vector_taken = false;
}

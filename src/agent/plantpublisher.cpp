/*
 * Anchors the publisher interface's virtual destructor in one translation unit.
 */
#include "agent/plantpublisher.h"

PlantPublisher::~PlantPublisher() = default;

#pragma once
// The public names of usage retrieval.

#include "ravok_object_model/integrations/usage/client.hpp"
#include "ravok_object_model/integrations/usage/errors.hpp"
#include "ravok_object_model/integrations/usage/models.hpp"
#include "ravok_object_model/integrations/usage/regions.hpp"
#include "ravok_object_model/integrations/usage/summary.hpp"
#include "ravok_object_model/integrations/usage/tiers.hpp"

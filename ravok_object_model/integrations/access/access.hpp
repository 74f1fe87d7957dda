#pragma once
// The public names of report-access resolution.

#include "ravok_object_model/integrations/access/errors.hpp"
#include "ravok_object_model/integrations/access/models.hpp"
#include "ravok_object_model/integrations/access/permissions.hpp"
#include "ravok_object_model/integrations/access/resolver.hpp"

#pragma once
// The public names of the direct REST access to Fabric and Power BI.

#include "ravok_object_model/integrations/fabric_rest/arrow.hpp"
#include "ravok_object_model/integrations/fabric_rest/auth.hpp"
#include "ravok_object_model/integrations/fabric_rest/certificate.hpp"
#include "ravok_object_model/integrations/fabric_rest/client.hpp"
#include "ravok_object_model/integrations/fabric_rest/definition.hpp"
#include "ravok_object_model/integrations/fabric_rest/errors.hpp"
#include "ravok_object_model/integrations/fabric_rest/oauth.hpp"
#include "ravok_object_model/integrations/fabric_rest/token_cache.hpp"
#include "ravok_object_model/integrations/fabric_rest/transport.hpp"

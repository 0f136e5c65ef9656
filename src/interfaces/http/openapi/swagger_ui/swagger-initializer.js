// Points the Swagger UI at this server's API document. The online validator stays off:
// the page sends nothing to any other host.
window.onload = function () {
  window.ui = SwaggerUIBundle({
    url: "/api-doc/openapi.json",
    validatorUrl: null,
    dom_id: "#swagger-ui",
    deepLinking: true,
    presets: [SwaggerUIBundle.presets.apis, SwaggerUIStandalonePreset],
    plugins: [SwaggerUIBundle.plugins.DownloadUrl],
    layout: "StandaloneLayout",
  });
};

// Points the Swagger UI at this server's API document.
window.onload = function () {
  window.ui = SwaggerUIBundle({
    url: "/api-doc/openapi.json",
    dom_id: "#swagger-ui",
    deepLinking: true,
    presets: [SwaggerUIBundle.presets.apis, SwaggerUIStandalonePreset],
    plugins: [SwaggerUIBundle.plugins.DownloadUrl],
    layout: "StandaloneLayout",
  });
};

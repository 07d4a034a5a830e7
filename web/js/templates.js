// Main-image templates: TEMPLATES, drawTemplate, renderTemplatePreview, applyTemplate.
